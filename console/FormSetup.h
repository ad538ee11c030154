#pragma once

#include <optional>
#include <string>

// How the send-command form looks for each command index.

enum class TemplateRow {
    None,      // both rows disabled
    SaveRow,   // first row is a "Save..." row, disabled until a template has arrived
    OpenRow,   // first row: path and "Open..." enabled
    OpenBoth,  // both rows: paths and "Open..." enabled
};

struct FormSetup {
    std::string paramLabel;         // m_strParamLabel
    bool paramEditEnabled = false;  // edit 1003
    bool baudRateBox = false;       // 1006 shown instead of 1003, with "19200" chosen
    TemplateRow templateRow = TemplateRow::None;
    std::string pathLabel1;      // m_strPathLabel1, where the row has one
    std::string pathLabel2;      // m_strPathLabel2
    bool passwordInput = false;  // the parameter is a device password
};

FormSetup SetupForCommand(int index);

inline constexpr int BAUD_RATE_BOX_DEFAULT = 1;  // "19200"
