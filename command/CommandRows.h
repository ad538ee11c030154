#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "command/InputChecks.h"

// What each command of the Command list is, one row per command in the list's order: what is checked
// before it is sent, what its request carries, the packets of its exchange, which answers the module
// follows with another, when the operator is asked for a finger, when FP CANCEL may end it, the templates
// it sends or receives, and whether it keeps the "Enroll And Store in RAM" mark. How the dialog's form
// shows a command is the dialog's own table.

// What the request carries after its code, and what that parameter is.
enum class Parameter {
    None,           // LEN 0
    TemplateNo,     // one word, read like atoi from the parameter text
    SecurityLevel,  // one word, likewise
    FingerTimeOut,  // one word, likewise (seconds)
    DeviceId,       // one word, likewise
    OnOff,          // one word, likewise (1 or 0)
    BaudRate,       // one word: the position chosen among the rates, plus one
    Password,       // fourteen bytes, one per character; no text at all is fourteen zeros
};

// One packet of a command's exchange, and what answers it.
enum class PhaseStep {
    Request,            // the command packet with the row's request; a response
    AnnounceTemplate,   // the command packet announcing a 498-byte template; a response
    Template,           // data packet: the first template (LEN 498); a data response
    NumberAndTemplate,  // data packet: the template number, then the first template (LEN 500); a data response
    FirstOfTwo,         // data packet: the word 1, then the first template; a data response
    SecondOfTwo,        // data packet: the word 2, then the second template; a data response
    ReceiveData,        // nothing is sent: the data response that follows an accepted command
};

// From when FP CANCEL may end a command: once this phase's packet has gone out and the delay has passed
// (a cancel must not overtake a data packet that the module has yet to take).
struct CancelArming {
    std::size_t fromPhase = 0;
    std::chrono::milliseconds delay{0};
};

// Which answers to its last packet the module follows with a further answer to the same command: the
// series of a command that waits for a finger.
enum class Series {
    None,           // the answer ends the command
    ReleaseFinger,  // "Release your finger" is followed by the result
    EveryPrompt,    // every prompt is followed, and so is "Bad Quality Image": the module tries again
    UntilEnded,     // every answer, until a failure that ends the loop (EndsLoop)
    AfterDownload,  // the templates taken (STATUS_DOWNLOAD_SUCCESS), the finger's result follows
};

struct CommandRow {
    std::uint16_t code = 0;
    Check check = nullptr;  // before anything is sent; none: nothing to check
    Parameter parameter = Parameter::None;
    std::span<const PhaseStep> phases;
    Series series = Series::None;
    std::optional<std::size_t> promptAtPhase;  // "Input your finger" is shown as this phase begins
    std::optional<CancelArming> cancel;        // none: the command never waits for a finger
    int templatesSent = 0;                     // from the first template file, or from both
    bool receivesTemplate = false;             // its answer carries a template, kept or saved
    bool keepsEnrollRecord = false;            // sending it leaves the "Enroll And Store in RAM" mark as it is
};

const CommandRow& CommandRowAt(int index);
// What of the operator's own the command sends or receives ("a device password", "a template"), which a
// plain network line would let others read; empty when nothing.
std::string PrivateContent(const CommandRow& row);
// The row of a code of the Command list; none for a code outside it.
const CommandRow* CommandRowOf(std::uint16_t code);

// The series a code's answers follow: its row's; a code outside the list is answered once.
Series SeriesOf(std::uint16_t code);
// Whether the module follows an answer with this outcome (the low byte of RET) and result value with
// another one to the same command.
bool GoesOn(Series series, std::uint8_t outcome, std::uint16_t value);
// The errors that end a series that runs until the module ends it.
bool EndsLoop(std::uint8_t error);
// Whether a code's answer that reports success must carry a template (a read or a capture's data).
bool CarriesTemplate(std::uint16_t code);

// Whether the request carries one word read from the parameter text.
bool TakesNumber(Parameter parameter);
// The word of a one-word request.
std::uint16_t RequestValue(const CommandRow& row, const CommandInput& input);

// A phase whose packet is a data packet (shown with its checksum after its data).
bool SendsDataPacket(PhaseStep step);
