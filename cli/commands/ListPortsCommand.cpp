/*
 * Prints one line for each COM slot that discovery mapped to a device, in slot order. Newlines
 * inside a port's description become tabs, so each port stays on a single output line.
 */
#include "cli/ExitCodes.h"
#include "cli/commands/Help.h"
#include "cli/output/PortOutput.h"
#include "discovery/PortDiscovery.h"
#include "serial/PortNames.h"

int RunListPortsCommand(const Invocation& invocation) {
    if (invocation.words.size() > 1) {
        invocation.output.Failure("list-ports takes no argument");
        return kExitUsage;
    }
    ComPortMap ports;
    ports.SetDiscovered(DiscoverSerialDevices());
    for (int index = 0; index < kComPortCount; ++index) {
        if (ports.DeviceFor(index) != nullptr) {
            std::string line = ports.Describe(index);
            for (char& c : line) {
                c = c == '\n' ? '\t' : c;
            }
            invocation.output.Line(line);
        }
    }
    return kExitSuccess;
}
