#pragma once

#include <string>
#include <vector>

// quillonctl's command line: the options before the command, then the command and its words.
struct CtlOptions {
    std::string port;                // a device path or COMn; empty: COM1
    std::vector<std::string> ports;  // every --port and --ports, in order: one module each
    std::string baud = "115200";     // or "auto": the first rate at which the module answers
    bool check = false;              // the connect sequence first
    bool json = false;
    std::string logPath;  // --log FILE
    bool simulate = false;
    int simulated = 0;                       // --simulate=N: COM1..COMn are simulated modules
    std::vector<std::string> simulatorArgs;  // their start options, as quillon-sim takes them
    bool help = false;
    bool version = false;
    bool keepGoing = false;          // run: go on after a failing line
    std::vector<std::string> words;  // the command and its arguments
};

bool ParseCtlOptions(const std::vector<std::string>& args, CtlOptions& options, std::string& error);
std::string CtlUsage();
