// The command packet group: fields and raw bytes of what is sent.

#include <algorithm>

#include "console/HostDialog.h"
#include "host/PacketLog.h"
#include "host/PacketText.h"
#include "host/StringFormat.h"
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

void CHostDialog::ShowCommandPacket() {
    ShowCommandPacket(PacketBuffer.data());
}

// A data packet has its checksum after its data, and all of it is shown.
void CHostDialog::ShowDataPacket() {
    ShowCommandPacket();
    const std::size_t checksumAt = ChecksumCoverage(false, PacketLen());
    m_strCommandCks = QString::fromStdString(Hex4(GetPacketWord(checksumAt)));
    m_strCommandHex =
        QString::fromStdString(HexDump(PacketBuffer.data(), static_cast<int>(checksumAt + CHECKSUM_SIZE)));
    UpdateData(false);
}

void CHostDialog::ShowPhasePacket(const CommandRow& row, PhaseStep step, const CommandInput& input) {
    if (step == PhaseStep::ReceiveData) {
        UpdateData(false);
        return;
    }
    if (!SendsDataPacket(step)) {
        ShowCommandPacket();
        return;
    }
    ShowDataPacket();
    if (step == PhaseStep::NumberAndTemplate) {
        // The template number alone, in lower-case digits, stands for the data being written.
        m_strCommandDat = QString::fromStdString(Format("%04x", RequestValue(row, input)));
        UpdateData(false);
    }
}
