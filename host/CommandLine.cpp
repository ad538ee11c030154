/*
 * Parses the host's command-line arguments into HostOptions and supplies the usage text. Parsing
 * stops at the first bad argument, returning false with error set and options filled only as far
 * as that argument.
 */
#include "host/CommandLine.h"

const char* HostUsage() {
    return "Usage: quillon [options]\n"
           "A host tool for a fingerprint module on a serial line.\n"
           "\n"
           "  --simulate         start a simulated module in this process and give it COM1\n"
           "  --port COMn=PATH   let COMn (COM1 to COM8) stand for the device at PATH\n"
           "  --trace            write the serial layer's failures to standard error\n"
           "                     (so does QUILLON_TRACE=1)\n"
           "  --help             show this text\n"
           "\n"
           "Without --port, COM1 to COM8 are given to the serial devices found: USB adapters\n"
           "first, then on-board ports. Hover over a name in the Com Port box to see its device.\n";
}

bool ParseHostOptions(const std::vector<std::string>& args, HostOptions& options, std::string& error) {
    // Repeated flags are harmless: --simulate and --trace only set their field to true again.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--simulate") {
            options.simulate = true;
        } else if (arg == "--trace") {
            options.trace = true;
        } else if (arg == "--port" || arg.rfind("--port=", 0) == 0) {
            // Accepts both "--port VALUE" and "--port=VALUE"; 7 is the length of "--port=". A
            // final "--port" with nothing after it is handed on as an empty value.
            std::string value = arg == "--port" ? (i + 1 < args.size() ? args[++i] : "") : arg.substr(7);
            const auto parsed = ParsePortOverride(value);
            if (!parsed) {
                error = "--port needs COMn=PATH with n from 1 to 8, not '" + value + "'";
                return false;
            }
            // Each --port adds one override, in the order given; the same COMn given twice yields
            // two entries.
            options.ports.push_back(*parsed);
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    return true;
}
