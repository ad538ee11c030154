#pragma once

#include <array>

// Dialog template 102: 401 x 346 dialog units, 46 controls in template order (which is also the Tab
// and stacking order). Positions and sizes are in dialog units.

enum ControlId {
    IDC_CONNECT = 1000,
    IDC_DISCONNECT = 1001,
    IDC_TEMPLATE_FILE = 1002,
    IDC_PARAM = 1003,
    IDC_SECOND_TEMPLATE_FILE = 1004,
    IDC_FP_CANCEL = 1005,
    IDC_PARAM_BAUD_RATE = 1006,
    IDC_LED = 1008,
    IDC_SEND = 1009,
    IDC_COMMAND_HEX = 1010,
    IDC_RESPONSE_HEX = 1017,
    IDC_SECURITY_LEVEL = 1025,
    IDC_FINGER_TIME_OUT = 1026,
    IDC_RESULT = 1028,
    IDC_RCM = 1029,
    IDC_RET = 1031,
    IDC_RESPONSE_DAT = 1032,
    IDC_RESPONSE_CKS = 1033,
    IDC_CMD = 1035,
    IDC_COMMAND_DAT = 1037,
    IDC_COMMAND_CKS = 1038,
    IDC_TEMPLATE_PATH = 1039,
    IDC_COM_PORT = 1040,
    IDC_BAUD_RATE = 1041,
    IDC_COMMAND = 1042,
    IDC_SECOND_TEMPLATE_PATH = 1043,
    IDC_RCM_LABEL = 1047,
    IDC_PARAM_LABEL = 1049,
    IDC_PATH_LABEL1 = 1050,
    IDC_PATH_LABEL2 = 1051,
    IDC_NONE = -1,
};

enum class ControlKind { GroupBox, Label, DropDown, TextField, Button, Edit, MultiLineEdit };

enum ControlStyle : unsigned {
    StyleRight = 1u << 0,   // text right-aligned
    StyleCenter = 1u << 1,  // caption centred (group boxes)
    StyleSunken = 1u << 2,  // sunken border
    StyleEdge = 1u << 3,    // static edge
    StyleDisabled = 1u << 4,
    StyleReadOnly = 1u << 5,
    StyleDefault = 1u << 6,  // default push button
    StyleTabStop = 1u << 7,
};

struct ControlSpec {
    int id;
    ControlKind kind;
    const char* caption;
    int x, y, width, height;
    unsigned style;
};

inline constexpr int kDialogWidthDu = 401;
inline constexpr int kDialogHeightDu = 346;
inline constexpr const char* kDialogCaption = "Varnel Host Program";

extern const std::array<ControlSpec, 46> kDialogControls;
