#pragma once

#include <string>
#include <vector>

#include "serial/PortNames.h"

struct HostOptions {
    bool simulate = false;            // serve a simulated module in the process and give it COM1
    bool trace = false;               // the serial trace on standard error
    std::vector<PortOverride> ports;  // --port COMn=PATH
};

bool ParseHostOptions(const std::vector<std::string>& args, HostOptions& options, std::string& error);
const char* HostUsage();
