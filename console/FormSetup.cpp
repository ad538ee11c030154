#include "console/FormSetup.h"

namespace {

constexpr const char* kTemplateNo = "Template No :";
constexpr const char* kSavePath = "Template File Save Path :";
constexpr const char* kOpenPath = "Template File Path :";

}  // namespace

FormSetup SetupForCommand(int index) {
    FormSetup setup;
    switch (index) {
        case 0:  // Verify
        case 3:  // Enroll
        case 4:  // Enroll One Time
        case 5:  // Clear Template
        case 9:  // Get Template Status
            setup.paramLabel = kTemplateNo;
            setup.paramEditEnabled = true;
            break;
        case 11:  // Read Template
            setup.paramLabel = kTemplateNo;
            setup.paramEditEnabled = true;
            setup.templateRow = TemplateRow::SaveRow;
            setup.pathLabel1 = kSavePath;
            break;
        case 12:  // Write Template: the number is typed once a file is chosen
            setup.paramLabel = kTemplateNo;
            setup.templateRow = TemplateRow::OpenRow;
            setup.pathLabel1 = kOpenPath;
            break;
        case 13:
            setup.paramLabel = "Security Level :";
            setup.paramEditEnabled = true;
            break;
        case 15:
            setup.paramLabel = "Time Out :";
            setup.paramEditEnabled = true;
            break;
        case 17:
            setup.paramLabel = "Device ID :";
            setup.paramEditEnabled = true;
            break;
        case 21:
            setup.paramLabel = "BaudRate :";
            setup.baudRateBox = true;
            break;
        case 22:
            setup.paramLabel = "On/Off[1/0]: ";
            setup.paramEditEnabled = true;
            break;
        case 26:  // Get Enroll Data
        case 27:  // Get Feature Data of Captured FP
            setup.templateRow = TemplateRow::SaveRow;
            setup.pathLabel1 = kSavePath;
            break;
        case 28:  // Verify Downloaded Feature with Captured FP
            setup.templateRow = TemplateRow::OpenRow;
            setup.pathLabel1 = kOpenPath;
            break;
        case 29:  // Identify Downloaded Feature with Captured FP
            setup.templateRow = TemplateRow::OpenBoth;
            setup.pathLabel1 = kOpenPath;
            setup.pathLabel2 = kOpenPath;
            break;
        case 31:
        case 32:
            setup.paramLabel = "Password :";
            setup.paramEditEnabled = true;
            setup.passwordInput = true;
            break;
        default:  // commands without input
            break;
    }
    return setup;
}
