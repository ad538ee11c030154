// The command packet group: fields and raw bytes of what is sent.

#include <algorithm>

#include "base/StringFormat.h"
#include "command/PacketText.h"
#include "console/HostDialog.h"
#include "packetlog/PacketLog.h"
#include "protocol/PacketFrame.h"

void CHostDialog::ShowCommandPacket(const std::uint8_t* packet) {
    ClearCommandPacketView();
    m_strCmd = QString::fromStdString(Hex4(ReadWord(packet, OFFSET_CODE)));
    m_strCommandCks = QString::fromStdString(MaskedCommandCks(packet));
    // The data bytes stop at the end of the packet area whatever LEN says.
    const int len = std::min<int>(ReadWord(packet, OFFSET_LEN), static_cast<int>(PACKET_BUFFER_SIZE - OFFSET_DATA));
    // A device password is not shown, here as anywhere else, nor the checksum that sums it.
    m_strCommandDat = QString::fromStdString(MaskedHexDump(packet, OFFSET_DATA, len));
    m_strCommandHex = QString::fromStdString(MaskedHexDump(packet, 0, FIXED_PACKET_SIZE));
    UpdateData(false);
    update();
}

// A data packet has its checksum after its data, and all of it is shown.
void CHostDialog::ShowDataPacket(const std::uint8_t* packet) {
    ShowCommandPacket(packet);
    const std::size_t checksumAt = ChecksumCoverage(false, ReadWord(packet, OFFSET_LEN));
    m_strCommandCks = QString::fromStdString(Hex4(ReadWord(packet, checksumAt)));
    m_strCommandHex = QString::fromStdString(HexDump(packet, static_cast<int>(checksumAt + CHECKSUM_SIZE)));
    UpdateData(false);
}

void CHostDialog::ShowStepPacket(const ExchangeStep& step) {
    switch (step.op) {
        case ExchangeOp::ReceiveResponse:
        case ExchangeOp::ReceiveData:
            UpdateData(false);
            return;
        case ExchangeOp::SendCommand:
            ShowCommandPacket(step.packet.data());
            return;
        case ExchangeOp::SendData:
            ShowDataPacket(step.packet.data());
            if (step.phaseStep == PhaseStep::NumberAndTemplate) {
                // The template number alone, in lower-case digits, stands for the data being written.
                m_strCommandDat = QString::fromStdString(Format("%04x", ReadWord(step.packet.data(), OFFSET_DATA)));
                UpdateData(false);
            }
            return;
    }
}
