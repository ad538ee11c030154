// quillonctl: the fingerprint module from a shell, a script or a production line.

#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/CtlCommands.h"
#include "cli/CtlOptions.h"
#include "cli/CtlOutput.h"
#include "cli/CtlSession.h"
#include "cli/ExitCodes.h"
#include "cli/InterruptWatch.h"
#include "cli/RunScript.h"
#include "discovery/PortDiscovery.h"
#include "host/ConnectSequence.h"
#include "host/PacketLog.h"
#include "protocol/Connection.h"
#include "serial/OpenFailure.h"
#include "serial/PortNames.h"
#include "serial/Serial.h"
#include "simulator/ModuleHost.h"

namespace {

ComPortMap DiscoveredPorts() {
    ComPortMap ports;
    ports.SetDiscovered(DiscoverSerialDevices());
    return ports;
}

int ListPorts() {
    const ComPortMap ports = DiscoveredPorts();
    for (int index = 0; index < kComPortCount; ++index) {
        if (ports.DeviceFor(index) != nullptr) {
            std::string line = ports.Describe(index);
            for (char& c : line) {
                c = c == '\n' ? '\t' : c;
            }
            std::cout << line << "\n";
        }
    }
    return kExitSuccess;
}

// The device a --port names: a COM name as the dialog gives them, or a path.
bool ResolvePort(const std::string& port, std::string& path, std::string& error) {
    const std::string name = port.empty() ? ComPortName(0) : port;
    const std::optional<int> index = ComPortIndex(name);
    if (!index) {
        path = port;
        return true;
    }
    const ComPortMap ports = DiscoveredPorts();
    const SerialDeviceInfo* device = ports.DeviceFor(*index);
    if (device == nullptr) {
        error = "No device is assigned to " + name + ". Give its path with --port PATH.";
        return false;
    }
    path = device->OpenPath();
    return true;
}

int RunCommands(const CtlOptions& options, CtlSession& session, CtlOutput& output, const CtlRequest& request) {
    if (options.check) {
        if (const int code = session.Check(); code != kExitSuccess) {
            return code;
        }
    }
    if (options.words[0] != "run") {
        return session.Run(request);
    }
    const std::string& file = options.words[1];
    if (file == "-") {
        return RunScript(std::cin, session, output, options.keepGoing);
    }
    std::ifstream script(file);
    if (!script) {
        output.Failure("cannot read " + file);
        return kExitUsage;
    }
    return RunScript(script, session, output, options.keepGoing);
}

}  // namespace

int main(int argc, char** argv) {
    CtlOptions options;
    std::string error;
    if (!ParseCtlOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::cerr << "quillonctl: " << error << "\n\n" << CtlUsage();
        return kExitUsage;
    }
    if (options.help) {
        std::cout << CtlUsage();
        return kExitSuccess;
    }
    if (options.version) {
        std::cout << "quillonctl " << QUILLON_VERSION << "\n";
        return kExitSuccess;
    }
    if (options.words[0] == "list-ports") {
        return ListPorts();
    }
    CtlRequest request;
    if (options.words[0] == "run") {
        if (options.words.size() != 2) {
            std::cerr << "quillonctl: run needs one FILE, or - for standard input\n";
            return kExitUsage;
        }
    } else if (!ParseCtlRequest(options.words, request, error)) {
        std::cerr << "quillonctl: " << error << "\n\n" << CtlUsage();
        return kExitUsage;
    }

    PacketLogFile log;
    if (!options.logPath.empty() && !log.Open(options.logPath, error)) {
        std::cerr << "quillonctl: cannot write the packet log " << error << "\n";
        return kExitFile;
    }
    CSerial serial;
    Connection connection(serial);
    CtlOutput output(options.json, log.IsOpen() ? &log : nullptr);
    InterruptWatch watch(connection, output);  // before any other thread starts
    CtlSession session(connection, output, watch);
    if (request.command != nullptr) {
        if (const std::optional<Refusal> refusal = session.CheckInput(request)) {
            output.Failure(refusal->text);
            return kExitUsage;
        }
    }

    std::unique_ptr<sim::ModuleHost> simulator;
    std::string path;
    if (options.simulate) {
        simulator = std::make_unique<sim::ModuleHost>();
        if (!simulator->Start(&error)) {
            output.Failure("The simulated module could not start: " + error);
            return kExitLine;
        }
        path = simulator->DevicePath();
    } else if (!ResolvePort(options.port, path, error)) {
        output.Failure(error);
        return kExitLine;
    }
    if (OpenModulePort(connection, path, static_cast<std::uint32_t>(std::stoul(options.baud))) != ERROR_SUCCESS) {
        const std::string name = options.port.empty() ? (options.simulate ? path : ComPortName(0)) : options.port;
        output.Failure("Failed to open " + name + " port!\n" + DescribeOpenFailure(serial.GetLastOsError(), path));
        return kExitLine;
    }
    const int code = RunCommands(options, session, output, request);
    serial.Close();
    return code;
}
