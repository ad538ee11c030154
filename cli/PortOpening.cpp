/*
 * Turns a --port argument into a device path and opens the module's line on it. ResolvePortTarget
 * maps a COM name to a simulated module's device while any are running, otherwise to a discovered
 * serial device, and passes any other text through as a path. EachDeviceOnce compares the stat
 * identities of the targets, so two names cannot lead to one device. OpenPortTarget then opens at
 * a fixed rate or searches for the rate the module answers at, reports any failure through the
 * PortOutput and returns 0 when no usable rate was reached.
 */
#include "cli/PortOpening.h"

#include <sys/stat.h>
#include <QJsonObject>

#include <optional>
#include <utility>

#include "cli/SimulatedModules.h"
#include "cli/output/PortOutput.h"
#include "discovery/PortDiscovery.h"
#include "network/NetworkAddress.h"
#include "protocol/BaudRates.h"
#include "protocol/Connection.h"
#include "protocol/Line.h"
#include "serial/PortNames.h"
#include "session/ConnectSequence.h"
#include "session/ModuleCommand.h"
#include "session/PortProbe.h"

namespace {

// The failure text puts the port's given name on the first line and the Status reason on the line
// below.
std::string OpenFailureText(const PortTarget& target, const Status& opened) {
    return "Failed to open " + target.name + " port!\n" + opened.Reason();
}

// What a device is, whatever path leads to it: a character device by its number, anything else by its file.
std::optional<std::pair<dev_t, ino_t>> DeviceIdentity(const std::string& path) {
    struct stat info {};
    // Network addresses are never passed to stat. A path that stat cannot read gets no identity,
    // so it is left out of the comparison rather than treated as a failure.
    if (IsNetworkAddress(path) || ::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    // For a character device the inode is set to 0, so two device nodes with the same device
    // number compare equal. For other files, device plus inode matches any link to the same file,
    // because stat follows symbolic links.
    return S_ISCHR(info.st_mode) ? std::pair<dev_t, ino_t>{info.st_rdev, 0} : std::pair{info.st_dev, info.st_ino};
}

}  // namespace

// Each target is compared with every earlier one. The first repeat names both the earlier and the
// later target in the failure. Targets without an identity are skipped and never reported.
Status EachDeviceOnce(const std::vector<PortTarget>& targets) {
    // The pointers refer into targets, which does not change while the loop runs.
    std::vector<std::pair<std::pair<dev_t, ino_t>, const PortTarget*>> seen;
    for (const PortTarget& target : targets) {
        const auto identity = DeviceIdentity(target.path);
        if (!identity) {
            continue;
        }
        for (const auto& [known, earlier] : seen) {
            if (known == *identity) {
                return Failure{earlier->name + " and " + target.name + " are the same device: name each module once"};
            }
        }
        seen.emplace_back(*identity, &target);
    }
    return {};
}

Result<PortTarget> ResolvePortTarget(const std::string& port, const SimulatedModules& simulated) {
    PortTarget target;
    // An empty --port stands for ComPortName(0).
    target.name = port.empty() ? ComPortName(0) : port;
    const std::optional<int> index = ComPortIndex(target.name);
    // Text that ComPortIndex does not read as a COM name is used unchanged as the path.
    if (!index) {
        target.path = port;
        return target;
    }
    // While simulated modules run, COM names refer only to them and discovered hardware is not
    // consulted.
    if (simulated.Count() > 0) {
        target.path = simulated.PathOf(target.name);
        if (target.path.empty()) {
            return Failure{target.name + " is not one of the " + std::to_string(simulated.Count()) +
                           " simulated modules"};
        }
        return target;
    }
    // Otherwise the COM number indexes the discovered serial devices in the way ComPortMap assigns
    // them.
    ComPortMap ports;
    ports.SetDiscovered(DiscoverSerialDevices());
    const SerialDeviceInfo* device = ports.DeviceFor(*index);
    if (device == nullptr) {
        return Failure{"No device is assigned to " + target.name + ". Give its path with --port PATH."};
    }
    target.path = device->OpenPath();
    return target;
}

std::uint32_t OpenPortTarget(const ModuleLine& line, const PortTarget& target, const std::string& baud,
                             PortOutput& output) {
    // Behind a raw bridge every rate reaches the module alike: a search would name the first one tried.
    const bool bridgeKeepsRate = BridgeKeepsRate(target.path);
    // A fixed rate is used when one was given, or when the bridge keeps its own rate. In the
    // bridge case the last entry of kBaudRates is used.
    if (baud != "auto" || bridgeKeepsRate) {
        const auto rate = static_cast<std::uint32_t>(baud == "auto" ? kBaudRates.back() : std::stoul(baud));
        if (baud == "auto") {
            output.Notice({{"event", "baud"}},
                          "the bridge at " + target.name + " keeps its own rate: none is searched");
        }
        if (const Status opened = OpenModulePort(line.connection, target.path, rate); !opened) {
            output.Failure(OpenFailureText(target, opened));
            // After a failed open the line is closed before 0 is returned.
            line.connection.Line().Close();
            return 0;
        }
        return rate;
    }
    // The search tries the path at each rate until the module answers. Its outcome separates an
    // open failure, a stop, and a search in which no rate answered.
    const RateSearch search = OpenAtAnsweringRate(line, target.path);
    output.TakeTransportFailures();  // a rate that stayed silent is no failure
    if (!search.opened) {
        output.Failure(OpenFailureText(target, search.opened));
        return 0;
    }
    // A stop returns 0 without writing a failure of its own.
    if (search.stopped) {
        return 0;
    }
    if (!search.baud) {
        output.Failure(target.name + ": " + NoModuleAnsweredText());
        return 0;
    }
    // Said aside, so that the command's own output stays as it is at a fixed rate.
    output.Notice({{"event", "baud"}, {"rate", static_cast<qint64>(*search.baud)}},
                  "the module answered at " + std::to_string(*search.baud) + " baud");
    return *search.baud;
}
