#pragma once

#include <cstdint>
#include <span>

#include "host/FormSetup.h"
#include "host/InputChecks.h"
#include "protocol/TemplateRecord.h"

class PacketExchange;

// What the host knows about each command of the Command list, one row per command in the list's order:
// how its form looks, what is checked before it is sent, what its request carries, the packets of its
// exchange, when the operator is asked for a finger and when FP CANCEL is armed, what the file buttons
// do, and whether it keeps the "Enroll And Store in RAM" mark.

// What the request carries after its code.
enum class RequestWord {
    None,           // LEN 0
    Parameter,      // the parameter read like atoi, one word
    BaudSelection,  // the position chosen in the baud-rate box, plus one
    Password,       // fourteen bytes, one per character; no text at all is fourteen zeros
};

// One packet of a command's exchange, made in PacketBuffer, and what answers it.
enum class PhaseStep {
    Request,            // the command packet with the row's request; a response
    AnnounceTemplate,   // the command packet announcing a 498-byte template; a response
    Template,           // data packet: the first template (LEN 498); a data response
    NumberAndTemplate,  // data packet: the template number, then the first template (LEN 500); a data response
    FirstOfTwo,         // data packet: the word 1, then the first template; a data response
    SecondOfTwo,        // data packet: the word 2, then the second template; a data response
    ReceiveData,        // nothing is sent: the data response that follows an accepted command
};

struct Phase {
    PhaseStep step;
    // The dialog hands this phase to the worker, for the module may wait for a finger; the phases before
    // it run on the dialog's own thread. A command's later responses all come through the worker.
    bool onWorker;
};

enum class CancelArming {
    Never,
    AtSend,         // as the command is sent
    AfterHandOver,  // cancelDelayMs after the worker has taken the last phase
};

// What the first file button does; the second always chooses the second template file.
enum class FileButton {
    None,
    Save,            // saves the template that the command received
    Open,            // chooses the template file to send
    OpenThenNumber,  // chooses the template file, then the template number is typed
};

struct CommandRow {
    std::uint16_t code;
    Check check;  // before anything is sent; null: nothing to check
    RequestWord request;
    std::span<const Phase> phases;
    int promptAtPhase;  // "Input your finger" is shown as this phase begins; -1: never
    CancelArming cancel;
    int cancelDelayMs;
    FormSetup form;
    FileButton fileButton;
    bool keepsEnrollRecord;  // sending it leaves the "Enroll And Store in RAM" mark as it is
    // Disconnect goes off before the template file is read, so a refused file leaves it off.
    bool disconnectOffBeforeFiles;
};

const CommandRow& CommandRowAt(int index);

inline bool LoadsFirstTemplate(const CommandRow& row) {
    return row.fileButton == FileButton::Open || row.fileButton == FileButton::OpenThenNumber;
}
inline bool LoadsSecondTemplate(const CommandRow& row) {
    return row.form.templateRow == TemplateRow::OpenBoth;
}
inline bool ReceivesTemplate(const CommandRow& row) {
    return row.fileButton == FileButton::Save;
}

// The word of a Parameter or BaudSelection request.
std::uint16_t RequestValue(const CommandRow& row, const CommandInput& input);

// Makes a phase's packet in PacketBuffer; a receive-only phase leaves the buffer as it is.
void BuildPhasePacket(PhaseStep step, const CommandRow& row, const CommandInput& input, const TemplateRecord& first,
                      const TemplateRecord& second);

// Exchanges a phase's packet now in PacketBuffer on the calling thread; false when the exchange failed.
bool RunPhase(PacketExchange& exchange, PhaseStep step, std::uint16_t code);

// A phase whose packet is a data packet (shown with its checksum after its data).
bool SendsDataPacket(PhaseStep step);
