#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "command/Beep.h"

// What the operator is shown for one response of the module. Worked out from the response alone, with no
// window: the dialog only moves these texts and states into its controls.

// Whether the form waits for more: what the command's series says of this response (CommandRows' GoesOn,
// which the command run follows too).
enum class NextStep {
    Finish,       // the command is over: the form is unlocked
    ReceiveMore,  // the module sends a further response to the same command
};

struct ResponseView {
    std::string rcm, ret, dat, cks;  // the response fields, "%04X"
    std::string result;              // the result box
    std::string dump;                // the response bytes shown, or empty
    Beep beep = Beep::None;

    // Enable changes of controls; nothing where the response leaves a control as it is.
    std::optional<bool> disconnect, templatePath, templateFile, secondTemplateFile, fpCancel;

    std::optional<std::size_t> templateOffset;  // the 498 bytes of a received template start here
    bool enrollStored = false;                  // "Enroll And Store in RAM" has made progress
    std::optional<std::string> securityLevel;   // new text of the Security Level field
    std::optional<std::string> fingerTimeOut;   // new text of the Finger Time Out field
    NextStep next = NextStep::Finish;
};

// The prompt a finger command's progress value stands for; empty for any other value.
const char* ProgressText(std::uint16_t value);

// packet is the 522-byte packet area holding a validated response to rcm.
ResponseView InterpretResponse(std::uint16_t rcm, const std::uint8_t* packet);
