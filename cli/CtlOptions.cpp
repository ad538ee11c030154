#include "cli/CtlOptions.h"

#include "cli/CtlCommands.h"
#include "cli/FleetOptions.h"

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
            options.ports.push_back(options.port);
        } else if (arg == "--ports") {
            std::string list;
            if (!value(arg, list) || !AddPortList(list, options.ports, error)) {
                return false;
            }
        } else if (arg == "--baud") {
            if (!value(arg, options.baud)) {
                return false;
            }
            if (BaudSelection(options.baud) < 0 && options.baud != "auto") {
                error = "--baud is auto or one of 9600, 19200, 38400, 57600, 115200";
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
        } else if (arg == "--simulate" || arg.starts_with("--simulate=")) {
            if (!ParseSimulateCount(arg, options.simulated, error)) {
                return false;
            }
            options.simulate = true;
        } else if (TakeSimulatorOption(args, i, options.simulatorArgs, error)) {
            if (!error.empty()) {
                return false;
            }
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
    if (options.port.empty() && !options.ports.empty()) {
        options.port = options.ports.front();
    }
    return CheckSimulatorOptions(options.simulate, options.simulatorArgs, error);
}

std::string CtlUsage() {
    std::string usage =
        "Usage: quillonctl [--port PATH|COMn]... [--baud RATE|auto] [--check] [--json] [--log FILE]\n"
        "                  [--simulate[=N] [SIMULATOR OPTIONS]] COMMAND [ARGS...]\n"
        "       quillonctl list-ports\n"
        "       quillonctl scan\n"
        "       quillonctl [options] run [--keep-going] FILE|-\n"
        "       quillonctl [options] backup DIR [--slots LIST]\n"
        "       quillonctl [options] restore DIR [--slots LIST] [--offset N] [--overwrite [--keep DIR]]\n"
        "       quillonctl [options] clone --from PORT --to PORT [--slots LIST] [--overwrite [--keep DIR]]\n"
        "\n"
        "Sends one command to a fingerprint module on a serial line and prints what the host tool would\n"
        "show: each prompt of a finger series as it comes, then the result.\n"
        "\n"
        "  --port PATH|COMn  the device, or a COM name as the dialog gives them (default COM1); given\n"
        "                    more than once, the command runs on every module at once\n"
        "  --ports A,B,...   the same, several at once\n"
        "  --baud RATE       9600, 19200, 38400, 57600 or 115200 (default 115200); auto: the first\n"
        "                    rate at which the module answers\n"
        "  --check           first the connect sequence (connection test, security level, finger\n"
        "                    time-out); exit 3 when it fails\n"
        "  --json            one JSON object per line for every packet and event, then the result\n"
        "  --log FILE        append every packet sent and received to FILE\n"
        "  --simulate[=N]    use N built-in simulated modules, COM1..COMn (default 1); they take\n"
        "                    quillon-sim's start options (--enrolled N, --finger ID, --pace, ...;\n"
        "                    --module-baud RATE for its --baud: the only rate the modules hear)\n"
        "  --help, --version\n"
        "\n"
        "  list-ports        the COM names with their device, maker and VID:PID\n"
        "  scan              probe every port found (and every --port) at each rate: which module\n"
        "                    answers where\n"
        "  backup DIR        every enrolled template into DIR, one .fpt file a slot, and a manifest\n"
        "  restore DIR       a backup's valid templates into their slots, each read back; full slots\n"
        "                    are skipped unless --overwrite (their templates are kept in DIR)\n"
        "  clone             every template of one module into another, verified as restore does\n"
        "  --slots LIST      only these slots: 1-100,205\n"
        "  --offset N        restore: a backup's slot S goes into slot S + N\n"
        "  --keep DIR        where the templates --overwrite replaces are kept (default: the backup's\n"
        "                    folder for restore, the working folder for clone)\n"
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
        "  130  cancelled with Ctrl+C\n"
        "  backup and restore: 1 when a record is invalid or a slot was not written as asked.\n"
        "  Several ports: 0 when every module succeeded, else the code of the first that did not.\n";
    return usage;
}
