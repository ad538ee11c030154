#pragma once

#include <optional>
#include <string>

#include "cli/CtlCommands.h"
#include "cli/CtlOutput.h"
#include "host/CommandRun.h"
#include "protocol/TemplateRecord.h"

class Connection;
class InterruptWatch;

// One connection to the module, over which quillonctl runs its commands one after another, as the dialog
// would: each command is a command run (the same checks, the same packets phase by phase, the same
// reading of every response and of the series that follow), driven here in a plain loop. Each command
// ends in an exit code.
class CtlSession {
public:
    CtlSession(Connection& connection, CtlOutput& output, InterruptWatch& watch);

    // The dialog's connect sequence: the connection test, then the two settings queries.
    int Check();
    // What the dialog would refuse before anything is sent, for a command of the Command list.
    std::optional<Refusal> CheckInput(const CtlRequest& request) const;
    int Run(const CtlRequest& request);
    // Tells why the line failed (or that Ctrl+C ended the wait); the exit code for it.
    int LineFailed();

private:
    int RunListEntry(const CtlRequest& request);
    int RunTestConnection();
    int RunCancel();
    bool LoadTemplate(const std::string& path, TemplateRecord& record);
    // Carries out the run's steps until the command is over; its exit code.
    int Drive(CommandRun& run, const std::string& name, const std::string& outFile = {},
              const TemplateRecord& first = {}, const TemplateRecord& second = {});
    int Finish(const RunAdvance& last, const std::string& name, const std::string& outFile);

    Connection& m_connection;
    CtlOutput& m_output;
    InterruptWatch& m_watch;
    bool m_enrollStored = false;  // "Enroll And Store in RAM" succeeded since the last other command
};
