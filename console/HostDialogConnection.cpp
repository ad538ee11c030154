// Connecting to the module and disconnecting from it.

#include <QComboBox>
#include <QPushButton>

#include "console/HostDialog.h"
#include "protocol/BaudRates.h"
#include "protocol/CommandSet.h"
#include "protocol/PacketBuilder.h"
#include "protocol/PacketFrame.h"
#include "serial/OpenFailure.h"
#include "serial/Serial.h"

namespace {

constexpr const char* kCommunicationFailed = "Fail in communicating with the device !";

}  // namespace

bool CHostDialog::OpenPort() {
    const QString name = m_cmbComPort->itemText(m_nComPort);
    m_strOpenFailure.clear();
    const SerialDeviceInfo* device = m_ports.DeviceFor(m_nComPort);
    if (device == nullptr) {
        m_strOpenFailure = QString(
                               "No device is assigned to %1. Connect an adapter, or start Quillon with "
                               "--port %1=/dev/ttyUSB0 (for example).")
                               .arg(name);
        return false;
    }
    const std::string path = device->OpenPath();
    SerialResult result = m_serial.Open(path.c_str(), 2048, 2048, true);
    if (result == ERROR_SUCCESS) {
        result = m_serial.Setup(kBaudRates[static_cast<std::size_t>(m_nBaudRate)], 8, NOPARITY, ONESTOPBIT);
    }
    if (result == ERROR_SUCCESS) {
        result = m_serial.SetMask(EV_RXCHAR);
    }
    if (result != ERROR_SUCCESS) {
        m_strOpenFailure = QString::fromStdString(DescribeOpenFailure(result, path));
        return false;
    }
    return true;
}

bool CHostDialog::ProbeDevice() {
    BuildInPacketBuffer(PacketKind::Command, CMD_TEST_CONNECTION);
    if (!m_exchange.SendCommandPacket(CMD_TEST_CONNECTION)) {
        return false;
    }
    if (GetPacketWord(OFFSET_DATA) != 0) {
        ShowMessage(kCommunicationFailed, kMessageCaption, MessageIcon::Warning);
        return false;
    }
    return true;
}

bool CHostDialog::QueryDeviceSettings() {
    // Each query is judged by the low byte of RET, as every response shown to the operator is.
    auto query = [this](std::uint16_t code) {
        BuildInPacketBuffer(PacketKind::Command, code);
        if (!m_exchange.SendCommandPacket(code)) {
            return false;
        }
        if (PacketBuffer[OFFSET_DATA] != 0) {
            ShowMessage(kCommunicationFailed, kMessageCaption, MessageIcon::Warning);
            return false;
        }
        return true;
    };
    if (!query(CMD_GET_SECURITY_LEVEL)) {
        return false;
    }
    m_strSecurityLevel = QString::asprintf("%d", GetPacketWord(OFFSET_VALUE));
    if (!query(CMD_GET_FINGER_TIME_OUT)) {
        return false;
    }
    m_strFingerTimeOut = QString::asprintf("%d s", GetPacketWord(OFFSET_VALUE));
    return true;
}

void CHostDialog::OnConnect() {
    ResetForm();
    m_nComPort = m_cmbComPort->currentIndex();
    m_nBaudRate = m_cmbBaudRate->currentIndex();
    if (!OpenPort()) {
        ShowMessage(QString::asprintf("Failed to open %s port!", qPrintable(m_cmbComPort->itemText(m_nComPort))),
                    kMessageCaption, MessageIcon::Warning, m_strOpenFailure);
        OnDisconnect();
        return;
    }
    if (!ProbeDevice() || !QueryDeviceSettings()) {
        OnDisconnect();
        return;
    }
    m_strResult = "Device was connected.";
    m_cmbCommand->setEnabled(true);
    m_btnDisconnect->setEnabled(true);
    m_btnConnect->setEnabled(false);
    EnableLed(true);
    m_cmbComPort->setFocus();
    m_cmbComPort->setEnabled(false);
    m_cmbBaudRate->setEnabled(false);
    UpdateData(false);
}

void CHostDialog::OnDisconnect() {
    // The worker's wait is ended and the thread joined before the port goes.
    m_exchangeWorker.Stop();
    m_bCancelPending = false;
    m_serial.Close();
    ResetForm();
    m_btnConnect->setFocus();
    m_strResult = "Device was disconnected.";
    m_strParam.clear();
    m_strSecurityLevel.clear();
    m_strFingerTimeOut.clear();
    m_cmbComPort->setEnabled(true);
    m_cmbBaudRate->setEnabled(true);
    UpdateData(false);
}

void CHostDialog::OnComPortChanged() {
    m_nComPort = m_cmbComPort->currentIndex();
}

void CHostDialog::OnBaudRateChanged() {
    m_nBaudRate = m_cmbBaudRate->currentIndex();
}
