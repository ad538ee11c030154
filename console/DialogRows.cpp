#include "console/DialogRows.h"

#include <array>

#include "protocol/CommandSet.h"

namespace {

constexpr const char* kSavePath = "Template File Save Path :";
constexpr const char* kOpenPath = "Template File Path :";

constexpr DialogRow kNoInput{};
constexpr DialogRow kTemplateNo{.form = {.paramLabel = "Template No :", .paramEditEnabled = true}};

constexpr DialogRow Asking(const char* label) {
    return {.form = {.paramLabel = label, .paramEditEnabled = true}};
}

constexpr std::array<DialogRow, COMMAND_COUNT> kRows = {{
    kTemplateNo,  // Verify
    kNoInput,     // Identify
    kNoInput,     // Identify Free
    kTemplateNo,  // Enroll
    kTemplateNo,  // Enroll One Time
    kTemplateNo,  // Clear Template
    kNoInput,     // Clear All Template
    kNoInput,     // Get Empty ID
    kNoInput,     // Get Enroll Count
    kTemplateNo,  // Get Template Status
    kNoInput,     // Get Broken Template
    {.form = {.paramLabel = "Template No :",
              .paramEditEnabled = true,
              .templateRow = TemplateRow::SaveRow,
              .pathLabel1 = kSavePath},
     .fileButton = FileButton::Save,
     .workerFromPhase = std::nullopt},  // Read Template
    // The number is typed once the file is chosen.
    {.form = {.paramLabel = "Template No :", .templateRow = TemplateRow::OpenRow, .pathLabel1 = kOpenPath},
     .fileButton = FileButton::OpenThenNumber,
     .workerFromPhase = std::nullopt},                            // Write Template
    Asking("Security Level :"),                                   // Set Security Level
    kNoInput,                                                     // Get Security Level
    Asking("Time Out :"),                                         // Set Finger Time Out
    kNoInput,                                                     // Get Finger Time Out
    Asking("Device ID :"),                                        // Set Device ID
    kNoInput,                                                     // Get Device ID
    kNoInput,                                                     // Get F/W Version
    kNoInput,                                                     // Finger Detect
    {.form = {.paramLabel = "BaudRate :", .baudRateBox = true}},  // Set BaudRate
    Asking("On/Off[1/0]: "),                                      // Set Duplication Check
    kNoInput,                                                     // Get Duplication Check
    kNoInput,                                                     // Entering Standby Mode
    kNoInput,                                                     // Enroll And Store in RAM
    {.form = {.templateRow = TemplateRow::SaveRow, .pathLabel1 = kSavePath},
     .fileButton = FileButton::Save,
     .workerFromPhase = std::nullopt},  // Get Enroll Data
    {.form = {.templateRow = TemplateRow::SaveRow, .pathLabel1 = kSavePath},
     .fileButton = FileButton::Save,
     .workerFromPhase = 1},  // Get Feature Data of Captured FP
    {.form = {.templateRow = TemplateRow::OpenRow, .pathLabel1 = kOpenPath},
     .fileButton = FileButton::Open,
     .workerFromPhase = 1,
     .disconnectOffBeforeFiles = true},  // Verify Downloaded Feature with Captured FP
    {.form = {.templateRow = TemplateRow::OpenBoth, .pathLabel1 = kOpenPath, .pathLabel2 = kOpenPath},
     .fileButton = FileButton::Open,
     .workerFromPhase = 2},  // Identify Downloaded Feature with Captured FP
    kNoInput,                // Get Device Name
    {.form = {.paramLabel = "Password :", .paramEditEnabled = true, .passwordInput = true}},  // Set Device Password
    {.form =
         {.paramLabel = "Password :", .paramEditEnabled = true, .passwordInput = true}},  // Authorize Device Password
    kNoInput,                                                                             // Enter ISP Mode
    kNoInput,                                                                             // Clear Device Password
}};

}  // namespace

const DialogRow& DialogRowAt(int index) {
    return kRows.at(static_cast<std::size_t>(index));
}
