// S E N D, FP CANCEL and the LED button.

#include <QComboBox>
#include <QPushButton>

#include "console/HostDialog.h"
#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"
#include "serial/Serial.h"

std::uint8_t g_bLedOnNext = 1;

namespace {

enum class Handler {
    Simple,          // no parameter
    TemplateNumber,  // ValidateTemplateNo, then the number
    SecurityLevel,
    FingerTimeOut,
    DeviceId,
    BaudRate,  // the selection of the baud-rate box, plus 1
    DuplicationCheck,
    SetPassword,
    AuthorizePassword,
    ReadTemplate,
    WriteTemplate,
    GetEnrollData,
    GetFeatureData,
    VerifyDownloaded,
    IdentifyDownloaded,
};

struct DispatchRow {
    Handler handler;
    bool prompt;     // "Input your finger" before sending
    bool armCancel;  // FP CANCEL enabled while the finger is awaited
};

// One row per command index, in the order of the Command list.
constexpr DispatchRow kDispatch[COMMAND_COUNT] = {
    {Handler::TemplateNumber, true, true},    // Verify
    {Handler::Simple, true, true},            // Identify
    {Handler::Simple, true, true},            // Identify Free
    {Handler::TemplateNumber, false, true},   // Enroll
    {Handler::TemplateNumber, true, true},    // Enroll One Time
    {Handler::TemplateNumber, false, false},  // Clear Template
    {Handler::Simple, false, false},          // Clear All Template
    {Handler::Simple, false, false},          // Get Empty ID
    {Handler::Simple, false, false},          // Get Enroll Count
    {Handler::TemplateNumber, false, false},  // Get Template Status
    {Handler::Simple, false, false},          // Get Broken Template
    {Handler::ReadTemplate, false, false},
    {Handler::WriteTemplate, false, false},
    {Handler::SecurityLevel, false, false},
    {Handler::Simple, false, false},  // Get Security Level
    {Handler::FingerTimeOut, false, false},
    {Handler::Simple, false, false},  // Get Finger Time Out
    {Handler::DeviceId, false, false},
    {Handler::Simple, false, false},  // Get Device ID
    {Handler::Simple, false, false},  // Get F/W Version
    {Handler::Simple, false, false},  // Finger Detect
    {Handler::BaudRate, false, false},
    {Handler::DuplicationCheck, false, false},
    {Handler::Simple, false, false},  // Get Duplication Check
    {Handler::Simple, false, false},  // Entering Standby Mode
    {Handler::Simple, false, true},   // Enroll And Store in RAM
    {Handler::GetEnrollData, false, false},
    {Handler::GetFeatureData, false, false},
    {Handler::VerifyDownloaded, false, false},
    {Handler::IdentifyDownloaded, false, false},
    {Handler::Simple, false, false},  // Get Device Name
    {Handler::SetPassword, false, false},
    {Handler::AuthorizePassword, false, false},
    {Handler::Simple, false, false},  // Enter ISP Mode
    {Handler::Simple, false, false},  // Clear Device Password
};

}  // namespace

void CHostDialog::OnSend() {
    // Without a chosen command there is nothing to send, and never while an exchange runs.
    if (m_cmbCommand->currentIndex() < 0 || m_exchangeWorker.Busy()) {
        return;
    }
    UpdateData(true);
    EnableSend(false);
    m_cmbCommand->setEnabled(false);
    UpdateData(false);
    ClearCommandPacketView();
    ClearResponseView();
    m_strParam = m_strParam.trimmed();
    if (m_nCommandIndex != 26) {
        m_bEnrollStored = false;
    }

    const DispatchRow& row = kDispatch[m_nCommandIndex];
    const std::uint16_t code = CommandTable[m_nCommandIndex].code;
    const std::string param = m_strParam.toStdString();
    std::optional<std::uint16_t> word;
    switch (row.handler) {
        case Handler::Simple:
            break;
        case Handler::TemplateNumber:
            if (!ValidateTemplateNo()) {
                RestoreCommandControls();
                return;
            }
            word = static_cast<std::uint16_t>(CrtAtoi(param));
            break;
        case Handler::SecurityLevel:
            if (!ValidateSecurityLevel()) {
                RestoreCommandControls();
                return;
            }
            word = static_cast<std::uint16_t>(CrtAtoi(param));
            break;
        case Handler::FingerTimeOut:
            if (!Check(CheckFingerTimeOut(param)))
                return;
            word = static_cast<std::uint16_t>(CrtAtoi(param));
            break;
        case Handler::DeviceId:
            if (!Check(CheckDeviceId(param)))
                return;
            word = static_cast<std::uint16_t>(CrtAtoi(param));
            break;
        case Handler::BaudRate:
            if (!Check(CheckBaudRateSelection(m_cmbParamBaudRate->currentIndex())))
                return;
            word = static_cast<std::uint16_t>(m_cmbParamBaudRate->currentIndex() + 1);
            break;
        case Handler::DuplicationCheck:
            if (!Check(CheckDuplicationOption(param)))
                return;
            word = static_cast<std::uint16_t>(CrtAtoi(param));
            break;
        case Handler::SetPassword:
            SendPasswordCommand(code, true);
            return;
        case Handler::AuthorizePassword:
            SendPasswordCommand(code, false);
            return;
        case Handler::ReadTemplate:
            OnReadTemplate();
            return;
        case Handler::WriteTemplate:
            OnWriteTemplate();
            return;
        case Handler::GetEnrollData:
            OnGetEnrollData();
            return;
        case Handler::GetFeatureData:
            OnGetFeatureData();
            return;
        case Handler::VerifyDownloaded:
            OnVerifyDownloadedFeature();
            return;
        case Handler::IdentifyDownloaded:
            OnIdentifyDownloadedFeature();
            return;
    }
    if (row.prompt) {
        m_strResult = "Input your finger";
    }
    if (row.armCancel) {
        m_btnFpCancel->setEnabled(true);
    }
    if (word) {
        SendWordCommand(code, *word);
    } else {
        SendSimpleCommand(code);
    }
}

void CHostDialog::SendSimpleCommand(std::uint16_t code) {
    m_btnDisconnect->setEnabled(false);
    InitPacket(code, true);
    SetChecksum(true);
    ShowCommandPacket();
    m_wCmdCode = code;
    StartExchange();
}

void CHostDialog::SendWordCommand(std::uint16_t code, std::uint16_t value) {
    m_btnDisconnect->setEnabled(false);
    InitPacket(code, true);
    SetPacketLen(2);
    SetPacketWord(OFFSET_DATA, value);
    SetChecksum(true);
    ShowCommandPacket();
    m_wCmdCode = code;
    StartExchange();
}

void CHostDialog::SendPasswordCommand(std::uint16_t code, bool emptyAllowed) {
    const auto length = static_cast<std::size_t>(m_strParam.size());
    if (!Check(emptyAllowed ? CheckSetPassword(length) : CheckAuthorizePassword(length))) {
        return;
    }
    InitPacket(code, true);
    SetPacketLen(DEVICE_PASSWORD_SIZE);
    // One byte per character; an empty text leaves the fourteen bytes zero.
    const QByteArray bytes = m_strParam.toLatin1();
    std::copy(bytes.begin(), bytes.end(), PacketBuffer.begin() + OFFSET_DATA);
    SetChecksum(true);
    m_btnDisconnect->setEnabled(false);
    ShowCommandPacket();
    m_wCmdCode = code;
    StartExchange();
}

void CHostDialog::OnFpCancel() {
    m_btnFpCancel->setEnabled(false);
    OnCommandChanged();
    CancelCapture();
}

void CHostDialog::CancelCapture() {
    // The cancel packet has storage of its own: a waiting worker may be filling PacketBuffer.
    std::array<std::uint8_t, PACKET_BUFFER_SIZE> cancel{};
    WriteWord(cancel.data(), OFFSET_PREFIX, PREFIX_COMMAND);
    WriteWord(cancel.data(), OFFSET_CODE, CMD_FP_CANCEL);
    WriteWord(cancel.data(), OFFSET_FIXED_CKS, ByteSum(cancel.data(), OFFSET_FIXED_CKS));
    m_btnDisconnect->setEnabled(false);
    ShowCommandPacket(cancel.data());

    if (m_serial.Write(cancel.data(), FIXED_PACKET_SIZE, nullptr, nullptr, NORMAL_TIMEOUT_MS) != ERROR_SUCCESS) {
        // The interrupted exchange runs to its own end and is reported as usual.
        ShowMessage(TEXT_SEND_FAILED, CAPTION_COMMUNICATION_ERROR, MessageIcon::Warning);
        return;
    }
    if (m_exchangeWorker.Busy()) {
        // The module answers the pending command first; its completion starts the cancel's receive.
        m_bCancelPending = true;
        ApplyExchangeGate();
        return;
    }
    StartCancelReceive();
}

void CHostDialog::StartCancelReceive() {
    // The worker only receives: the cancel packet is already on the line.
    InitPacket(CMD_FP_CANCEL, true);
    SetChecksum(true);
    m_wCmdCode = CMD_FP_CANCEL;
    StartExchange();
}

void CHostDialog::OnLedButton() {
    SendWordCommand(CMD_SLED_CONTROL, g_bLedOnNext);
    if (g_bLedOnNext == 1) {
        g_bLedOnNext = 0;
        m_btnLed->setText("SLED Off");
    } else {
        g_bLedOnNext = 1;
        m_btnLed->setText("SLED On");
    }
    m_btnDisconnect->setEnabled(true);
}
