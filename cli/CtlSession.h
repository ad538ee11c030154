#pragma once

#include <optional>
#include <string>

#include "cli/CtlCommands.h"
#include "cli/CtlOutput.h"
#include "protocol/Exchange.h"
#include "protocol/TemplateRecord.h"

class CSerial;
class InterruptWatch;

// One connection to the module, over which quillonctl runs its commands one after another, as the dialog
// would: the same checks, the same packets phase by phase, the same reading of every response and of
// the series that follow, the same template files. Each command ends in an exit code.
class CtlSession {
public:
    CtlSession(CSerial& serial, CtlOutput& output, InterruptWatch& watch);

    // The dialog's connect sequence: the connection test, then the two settings queries.
    int Check();
    // What the dialog would refuse before anything is sent, for a command of the Command list.
    std::optional<Refusal> CheckInput(const CtlRequest& request) const;
    int Run(const CtlRequest& request);

private:
    int RunListEntry(const CtlRequest& request);
    int RunTestConnection();
    int RunCancel();
    // Sends the command packet now in the buffer, then follows its responses.
    int RunOneCommand(std::uint16_t code, const std::string& name);
    bool LoadTemplate(const std::string& path, TemplateRecord& record);
    // The response now in the buffer and every one after it that the command sends; the last one's code.
    int FollowResponses(std::uint16_t code, bool cancellable, const std::string& name, const std::string& outFile);
    int Finish(std::uint16_t code, const std::string& name, const std::string& outFile);
    // After FP CANCEL: the interrupted command's answers, then the cancel's own.
    int Cancelled(std::uint16_t code);
    int LineFailed();

    CSerial& m_serial;
    CtlOutput& m_output;
    InterruptWatch& m_watch;
    PacketExchange m_exchange;
    bool m_enrollStored = false;  // "Enroll And Store in RAM" succeeded since the last other command
};
