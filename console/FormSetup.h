#pragma once

// How the send-command form looks for a command.

enum class TemplateRow {
    None,      // both rows disabled
    SaveRow,   // first row is a "Save..." row, disabled until a template has arrived
    OpenRow,   // first row: path and "Open..." enabled
    OpenBoth,  // both rows: paths and "Open..." enabled
};

struct FormSetup {
    const char* paramLabel = "";    // m_strParamLabel
    bool paramEditEnabled = false;  // edit 1003
    bool baudRateBox = false;       // 1006 shown instead of 1003, with BAUD_RATE_BOX_DEFAULT chosen
    TemplateRow templateRow = TemplateRow::None;
    const char* pathLabel1 = "";  // m_strPathLabel1
    const char* pathLabel2 = "";  // m_strPathLabel2
    bool passwordInput = false;   // the parameter is a device password, not shown as it is typed
};

inline constexpr int BAUD_RATE_BOX_DEFAULT = 1;  // "19200"
