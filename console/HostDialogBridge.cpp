// What the dialog says of a module behind a network bridge (--port COMn=URL): the rate a raw bridge
// keeps, Set BaudRate refused there, and what of the operator's own crosses a plain network line. Said
// around the dialog, on standard error and in the packet log, or in a box of its own.

#include <QComboBox>

#include "console/HostDialog.h"
#include "network/BridgeCautions.h"
#include "network/PortLine.h"
#include "protocol/CommandSet.h"

const NetworkLine* CHostDialog::Bridge() const {
    const auto* port = dynamic_cast<const PortLine*>(&m_line);
    return port != nullptr && m_line.IsOpen() ? port->Network() : nullptr;
}

std::string CHostDialog::BridgePort() const {
    const SerialDeviceInfo* device = m_ports.DeviceFor(m_nComPort);
    return device != nullptr ? device->OpenPath() : std::string();
}

void CHostDialog::SayWhatTheBridgeKeeps() {
    if (!SetBaudRateStrands(Bridge())) {
        return;
    }
    const std::string text = "the bridge at " + BridgePort() + " keeps its own rate: the Baud Rate box's " +
                             m_cmbBaudRate->itemText(m_nBaudRate).toStdString() + " is sent nowhere";
    m_packetLog.Note(text);
    if (m_warn) {
        m_warn(text);
    }
}

bool CHostDialog::AcceptOnThisLine(const CommandRow& row) {
    if (row.code == CMD_SET_BAUDRATE && SetBaudRateStrands(Bridge())) {
        Refuse({.text = SetBaudRateRefusal(BridgePort()) + ".", .detail = "Nothing was sent to the module."});
        return false;
    }
    const std::string content = PrivateContent(row);
    if (content.empty() || !m_warnedOfContent.insert(content).second) {
        return true;
    }
    if (const std::optional<std::string> warning = PlainLineWarning(Bridge(), BridgePort(), content);
        warning && m_warn) {
        m_warn(*warning);
    }
    return true;
}
