#pragma once

#include "console/CommandLine.h"
#include "console/InstanceLock.h"

class Prompts;

// The application: one copy at a time, one dialog, exit code 1 on every path.
class CHostApp {
public:
    explicit CHostApp(Prompts& prompts) : m_prompts(prompts) {}

    // Runs the program to its end and returns its exit code.
    int Run(const HostOptions& options);
    bool InitInstance(const HostOptions& options);
    int ExitInstance();

private:
    Prompts& m_prompts;
    InstanceLock m_hMutex;
};
