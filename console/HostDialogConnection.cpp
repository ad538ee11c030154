// Connecting to the module and disconnecting from it.

#include <QComboBox>
#include <QPushButton>

#include "console/HostDialog.h"
#include "protocol/BaudRates.h"
#include "protocol/Line.h"
#include "session/ConnectSequence.h"

bool CHostDialog::OpenPort() {
    const QString name = m_cmbComPort->itemText(m_nComPort);
    // Cleared first, so a successful open leaves no stale reason behind for the failure box.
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
    // The rate is taken from kBaudRates at the Baud Rate box's index.
    const Status opened = OpenModulePort(m_connection, path, kBaudRates[static_cast<std::size_t>(m_nBaudRate)]);
    if (!opened) {
        m_strOpenFailure = QString::fromStdString(opened.Reason());
        return false;
    }
    return true;
}

// The module's refusal is told; a failed exchange has told its own.
bool CHostDialog::Answered(QueryOutcome outcome) {
    if (outcome == QueryOutcome::Refused) {
        ShowMessage(TEXT_COMMUNICATION_FAILED, kMessageCaption, MessageIcon::Warning);
    }
    // Only Answered counts as success; a refusal and a failed exchange both return false.
    return outcome == QueryOutcome::Answered;
}

bool CHostDialog::ProbeDevice() {
    return Answered(ProbeModule(m_connection, m_transportBoxes));
}

bool CHostDialog::QueryDeviceSettings() {
    ModuleSettings settings;
    if (!Answered(QueryModuleSettings(m_connection, m_transportBoxes, settings))) {
        return false;
    }
    // These are filled only after a full answer, so a failed query leaves them as they were.
    m_strSecurityLevel = QString::asprintf("%d", settings.securityLevel);
    m_strFingerTimeOut = QString::asprintf("%d s", settings.fingerTimeOut);
    return true;
}

// The steps run in a fixed order: the form is reset and the packet log begun, then the box choices
// are read, because OpenPort reads m_nComPort and m_nBaudRate. Any failure ends in OnDisconnect,
// which puts the idle controls back.
void CHostDialog::OnConnect() {
    if (!ExchangeFree()) {
        return;
    }
    ResetForm();
    m_packetLog.Begin();
    m_nComPort = m_cmbComPort->currentIndex();
    m_nBaudRate = m_cmbBaudRate->currentIndex();
    if (!OpenPort()) {
        ShowMessage(QString::asprintf("Failed to open %s port!", qPrintable(m_cmbComPort->itemText(m_nComPort))),
                    kMessageCaption, MessageIcon::Warning, m_strOpenFailure);
        // On the failure path the port was never opened, so ClosePort leaves the line alone.
        OnDisconnect();
        return;
    }
    // AcceptOnThisLine warns of each private content once, through this set, so each new
    // connection warns afresh.
    m_warnedOfContent.clear();
    SayWhatTheBridgeKeeps();
    bool answered = false;
    {
        const LineWait wait(*this);
        // The query runs only if the probe answered. The wait ends with the block, before the
        // controls are enabled.
        answered = ProbeDevice() && QueryDeviceSettings();
    }
    if (!answered) {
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
    // The run and its cancel arming are dropped only after the worker has stopped.
    m_run.reset();
    m_cancelArmed.reset();
    ClosePort();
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

void CHostDialog::ClosePort() {
    // The hangup watch is stopped before the line is closed, so it no longer watches a line being
    // closed on purpose.
    m_hangupWatch.Stop();
    // Only an open port: the serial trace is for real failures.
    if (m_line.IsOpen()) {
        m_line.Close();
    }
}

void CHostDialog::OnComPortChanged() {
    // Only the index is recorded; the port itself is opened at Connect.
    m_nComPort = m_cmbComPort->currentIndex();
}

void CHostDialog::OnBaudRateChanged() {
    m_nBaudRate = m_cmbBaudRate->currentIndex();
}
