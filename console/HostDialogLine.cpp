// The line itself: which device each COM name stands for, rebuilt as adapters come and go, and an
// adapter pulled while nothing is exchanged, noticed at once.

#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTimer>

#include "console/HostDialog.h"
#include "console/PopupComboBox.h"
#include "protocol/Line.h"

namespace {

// udev adds and removes the nodes of serial devices here, and their stable names under serial/.
const QStringList kDeviceFolders = {"/dev", "/dev/serial/by-id"};

}  // namespace

void CHostDialog::SetPortDiscovery(std::function<std::vector<SerialDeviceInfo>()> discover) {
    m_discoverPorts = std::move(discover);
    for (const QString& folder : kDeviceFolders) {
        if (QDir(folder).exists() && !m_deviceWatch.directories().contains(folder)) {
            m_deviceWatch.addPath(folder);
        }
    }
}

void CHostDialog::WatchThePorts() {
    static_cast<PopupComboBox*>(m_cmbComPort)->OnPopup([this] { RefreshPorts(); });
    connect(&m_deviceWatch, &QFileSystemWatcher::directoryChanged, this, [this] {
        // While connected the names stay as they are; the list is rebuilt once it is opened again.
        if (!m_line.IsOpen()) {
            RefreshPorts();
        }
        // by-id appears with the first USB adapter.
        SetPortDiscovery(m_discoverPorts);
    });
    connect(&m_hangupNotice, &QSocketNotifier::activated, this, [this] { OnLineHungUp(); });
}

void CHostDialog::RefreshPorts() {
    if (!m_discoverPorts) {
        return;
    }
    const std::optional<int> connected = m_line.IsOpen() ? std::optional<int>(m_nComPort) : std::nullopt;
    m_ports.Refresh(m_discoverPorts(), connected);
    ShowPortDevices();
}

void CHostDialog::ShowPortDevices() {
    // The operator sees which device each name stands for.
    for (int index = 0; index < kComPortCount; ++index) {
        m_cmbComPort->setItemData(index, QString::fromStdString(m_ports.Describe(index)), Qt::ToolTipRole);
    }
}

void CHostDialog::WatchIdleLine() {
    // Once the event loop has nothing to do: a handler that goes on to use the line stops the watch first.
    // Not while a box is open: a handler that waits for it may still report the line's end itself.
    QTimer::singleShot(0, this, [this] {
        if (m_line.IsOpen() && m_nModalDepth == 0 && !m_exchangeWorker.Busy() && !m_run) {
            m_hangupWatch.Start();
        }
    });
}

void CHostDialog::OnLineHungUp() {
    if (!m_hangupWatch.TakeHangup()) {
        return;
    }
    m_hangupWatch.Stop();
    // As when an exchange finds the line gone.
    m_btnDisconnect->setEnabled(true);
    ShowMessage(kExchangeFailed, kMessageCaption, MessageIcon::Warning);
    OnDisconnect();
}
