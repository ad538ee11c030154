#include "cli/CtlOptions.h"

#include "cli/CtlCommands.h"

bool ParseCtlOptions(const std::vector<std::string>& args, CtlOptions& options, std::string& error) {
    std::size_t i = 0;
    auto value = [&](const std::string& name, std::string& into) {
        if (i + 1 >= args.size()) {
            error = name + " needs a value";
            return false;
        }
        into = args[++i];
        return true;
    };
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
        const std::string& arg = args[i];
        if (arg == "--port") {
            if (!value(arg, options.port)) {
                return false;
            }
            if (options.port.empty()) {
                error = "--port needs a device path or COMn";
                return false;
            }
        } else if (arg == "--baud") {
            if (!value(arg, options.baud)) {
                return false;
            }
            if (BaudSelection(options.baud) < 0) {
                error = "--baud is one of 9600, 19200, 38400, 57600, 115200";
                return false;
            }
        } else if (arg == "--log") {
            if (!value(arg, options.logPath)) {
                return false;
            }
        } else if (arg == "--check") {
            options.check = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--simulate") {
            options.simulate = true;
        } else if (arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    options.words.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    if (!options.words.empty() && options.words[0] == "run" && options.words.size() > 1 &&
        options.words[1] == "--keep-going") {
        options.keepGoing = true;
        options.words.erase(options.words.begin() + 1);
    }
    if (options.words.empty() && !options.help && !options.version) {
        error = "no command given";
        return false;
    }
    if (options.simulate && !options.port.empty()) {
        error = "--simulate and --port exclude each other";
        return false;
    }
    return true;
}

std::string CtlUsage() {
    std::string usage =
        "Usage: quillonctl [--port PATH|COMn] [--baud RATE] [--check] [--json] [--log FILE] [--simulate]\n"
        "                  COMMAND [ARGS...]\n"
        "       quillonctl list-ports\n"
        "       quillonctl [options] run [--keep-going] FILE|-\n"
        "\n"
        "Sends one command to a fingerprint module on a serial line and prints what the host tool would\n"
        "show: each prompt of a finger series as it comes, then the result.\n"
        "\n"
        "  --port PATH|COMn  the device, or a COM name as the dialog gives them (default COM1)\n"
        "  --baud RATE       9600, 19200, 38400, 57600 or 115200 (default 115200)\n"
        "  --check           first the connect sequence (connection test, security level, finger\n"
        "                    time-out); exit 3 when it fails\n"
        "  --json            one JSON object per line for every packet and event, then the result\n"
        "  --log FILE        append every packet sent and received to FILE\n"
        "  --simulate        use the built-in simulated module\n"
        "  --help, --version\n"
        "\n"
        "  list-ports        the COM names with their device, maker and VID:PID\n"
        "  run FILE|-        one command per line over one connection; blank lines and # comments are\n"
        "                    skipped; stops at the first failure (with --keep-going: goes on, and ends\n"
        "                    with the first failure's exit code)\n"
        "\n"
        "Commands:\n";
    for (const CtlCommand& command : CtlCommands()) {
        const std::string synopsis = CtlSynopsis(command);
        usage += "  " + command.name + (synopsis.empty() ? "" : " " + synopsis) + "\n";
    }
    usage +=
        "\n"
        "  get-enroll-data is sent only after enroll-and-store-in-ram in the same run, as in the dialog.\n"
        "  Ctrl+C during a finger wait sends FP CANCEL and waits for its answer; elsewhere it ends at once.\n"
        "\n"
        "Exit codes:\n"
        "  0    the module reported success\n"
        "  1    the module reported a failure (its result text is printed)\n"
        "  2    usage error, or input the dialog would refuse\n"
        "  3    the line failed: the port could not be opened, no answer in time, a broken packet, unplugged\n"
        "  4    a template file could not be read or written\n"
        "  130  cancelled with Ctrl+C\n";
    return usage;
}
