#pragma once

#include <string>
#include <vector>

#include "base/Result.h"
#include "network/NetworkLine.h"
#include "serial/PortNames.h"
#include "simulator/ModuleOptions.h"

// quillon's command line. Options of Qt's own (one dash: -platform, -style, ...) are left to Qt.
struct HostOptions {
    bool simulate = false;            // serve a simulated module in the process and give it COM1
    bool trace = false;               // the serial trace on standard error
    std::vector<PortOverride> ports;  // --port COMn=PATH, or COMn=URL for a module behind a bridge
    NetworkOptions network;           // --connect-timeout, --ca, --cert, --key
    std::string logPath;              // --log FILE: every packet, as it happens
    bool logWindow = false;           // the packet log window from the start
    // How the simulated module starts: quillon-sim's start options (--enrolled N, --finger ID, ...).
    sim::SimulatorOptions simulator;
    bool help = false;
    bool version = false;
};

Result<HostOptions> ParseHostOptions(const std::vector<std::string>& args);
std::string HostUsage();
