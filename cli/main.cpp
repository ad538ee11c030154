// quillonctl: the fingerprint module from a shell, a script or a production line.

#include <iostream>
#include <string>
#include <vector>

#include "cli/CtlCommands.h"
#include "cli/CtlOptions.h"
#include "cli/ExitCodes.h"
#include "cli/Fleet.h"
#include "cli/TemplateCommands.h"
#include "discovery/PortDiscovery.h"
#include "host/PacketLog.h"
#include "serial/PortNames.h"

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
    } else if (options.words[0] != "scan" && !IsTemplateCommand(options.words[0]) &&
               !ParseCtlRequest(options.words, request, error)) {
        std::cerr << "quillonctl: " << error << "\n\n" << CtlUsage();
        return kExitUsage;
    }

    PacketLogFile log;
    if (!options.logPath.empty() && !log.Open(options.logPath, error)) {
        std::cerr << "quillonctl: cannot write the packet log " << error << "\n";
        return kExitFile;
    }
    return RunOnModules(options, request, log.IsOpen() ? &log : nullptr);
}
