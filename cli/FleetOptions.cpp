/*
 * Reads the command-line words that choose the ports and the simulated modules. A comma list of
 * port names is split and appended, the count of --simulate is parsed and bounded, and the
 * simulator's own start options are gathered word by word into a separate vector.
 * TakeSimulatorOption is called at each word of a scan and moves the caller's index past what it
 * takes. Once the scan has ended, CheckSimulatorOptions refuses options that were gathered without
 * --simulate.
 */
#include "cli/FleetOptions.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "serial/PortNames.h"

namespace {

constexpr std::string_view kSimulatorOptions[] = {
    "--enrolled",       "--finger",          "--finger-mode", "--place-delay", "--lift-delay",
    "--finger-timeout", "--security-level",  "--device-id",   "--latency",     "--processing",
    "--pause",          "--broken-template", "--fault",
};
constexpr std::string_view kSimulatorFlags[] = {"--pace", "--no-duplication-check"};

template <std::size_t N>
bool Among(const std::string_view (&names)[N], const std::string& arg) {
    return std::find(std::begin(names), std::end(names), arg) != std::end(names);
}

}  // namespace

// Pushes each piece in order and fails at the first empty one, which comes from an empty list or a
// leading, trailing or doubled comma; names before it stay pushed, so "COM1,,COM2" leaves COM1 in
// ports.
bool AddPortList(const std::string& list, std::vector<std::string>& ports, std::string& error) {
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = list.find(',', start);
        // With no comma left, a length of npos makes substr take the rest of the list.
        const std::string name = list.substr(start, comma == std::string::npos ? comma : comma - start);
        if (name.empty()) {
            error = "--ports needs device paths or COM names separated by commas";
            return false;
        }
        ports.push_back(name);
        if (comma == std::string::npos) {
            return true;
        }
        start = comma + 1;
    }
}

bool ParseSimulateCount(const std::string& arg, int& count, std::string& error) {
    if (arg == "--simulate") {
        count = 1;
        return true;
    }
    // arg is taken to be "--simulate" or to start with "--simulate="; the prefix is skipped
    // without a check.
    const std::string_view text = std::string_view(arg).substr(std::string_view("--simulate=").size());
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), count);
    // from_chars stops at the first non-digit, so trailing text ("4x") is caught by the end check,
    // although count already holds 4 when false is returned; "0" fails on count < 1.
    if (problem != std::errc() || end != text.data() + text.size() || text.empty() || text.front() == '-' ||
        count < 1 || count > kComPortCount) {
        error = "--simulate=N takes N from 1 to " + std::to_string(kComPortCount);
        return false;
    }
    return true;
}

bool TakeSimulatorOption(const std::vector<std::string>& args, std::size_t& i, std::vector<std::string>& into,
                         std::string& error) {
    const std::string& arg = args[i];
    if (Among(kSimulatorFlags, arg)) {
        into.push_back(arg);
        return true;
    }
    // quillonctl's --baud is the line's rate; the module's own is --module-baud.
    const bool moduleBaud = arg == "--module-baud";
    if (!moduleBaud && !Among(kSimulatorOptions, arg)) {
        return false;
    }
    // The word is still claimed (true) with error set, so the caller must look at error and not at
    // the result alone.
    if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return true;
    }
    // The module's rate is renamed for the simulator: "--module-baud 57600" goes in as "--baud",
    // "57600".
    into.insert(into.end(), {moduleBaud ? std::string("--baud") : arg, args[++i]});
    return true;
}

bool CheckSimulatorOptions(bool simulate, const std::vector<std::string>& simulatorArgs, std::string& error) {
    if (!simulate && !simulatorArgs.empty()) {
        error = simulatorArgs.front() + " is an option of --simulate";
        return false;
    }
    return true;
}
