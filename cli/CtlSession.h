#pragma once

#include <optional>
#include <string>

#include "cli/commands/ModuleCommands.h"
#include "cli/output/PortOutput.h"
#include "command/CommandRun.h"
#include "protocol/TemplateRecord.h"

class Connection;
struct DriveOutcome;
class InterruptWatch;
class LineWatch;

// One connection to the module, over which quillonctl runs its commands one after another, as the dialog
// would: each command is a command run (the same checks, the same packets phase by phase, the same
// reading of every response and of the series that follow), driven by the one drive loop. Each command
// ends in an exit code. A stop (a signal, the time limit) ends the command: a capture the module is in
// gets FP CANCEL first.
class CtlSession {
public:
    CtlSession(Connection& connection, PortOutput& output, LineWatch& line, const InterruptWatch& watch);

    // The dialog's connect sequence: the connection test, then the two settings queries.
    int Check();
    int Run(const CtlRequest& request);
    bool Stopped() const;
    // Tells why the line failed, or that a stop ended the wait; the exit code for it.
    int LineFailed();

private:
    int RunCommand(const CtlRequest& request);
    int RunListEntry(const CtlRequest& request);
    int RunTestConnection();
    int RunCancel();
    bool LoadTemplate(const std::string& path, TemplateRecord& record);
    // Carries out the run's steps until the command is over; its exit code.
    int Drive(CommandRun& run, const std::string& name, const std::string& outFile = {},
              const TemplateRecord& first = {}, const TemplateRecord& second = {});
    int Finish(const DriveOutcome& last, const std::string& name, const std::string& outFile);
    int Keep(const TemplateRecord& record, const std::string& outFile, int exitCode);
    int StopCode();

    Connection& m_connection;
    PortOutput& m_output;
    LineWatch& m_line;
    const InterruptWatch& m_watch;
    bool m_enrollStored = false;  // "Enroll And Store in RAM" succeeded since the last other command
};

// A refusal as quillonctl prints it: the dialog's text, then the command's synopsis where the refusal
// concerns its arguments.
std::string RefusalText(const CtlRequest& request, const Refusal& refusal);
