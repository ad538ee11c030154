#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "serial/PortNames.h"
#include "simulator/ModuleOptions.h"

// quillon's command line. Options of Qt's own (one dash: -platform, -style, ...) are left to Qt.
struct HostOptions {
    bool simulate = false;            // serve a simulated module in the process and give it COM1
    bool trace = false;               // the serial trace on standard error
    std::vector<PortOverride> ports;  // --port COMn=PATH
    std::string logPath;              // --log FILE: every packet, as it happens
    bool logWindow = false;           // the packet log window from the start
    // The simulated module's start options, as quillon-sim takes them (--enrolled N, --finger ID, ...).
    std::vector<std::string> simulatorArgs;
    bool help = false;
    bool version = false;
};

bool ParseHostOptions(const std::vector<std::string>& args, HostOptions& options, std::string& error);
const char* HostUsage();
