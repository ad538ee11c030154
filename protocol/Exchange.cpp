#include "protocol/Exchange.h"

#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"
#include "serial/Serial.h"

bool PacketExchange::Send(std::size_t count) {
    if (m_serial.Write(PacketBuffer.data(), static_cast<std::int32_t>(count), nullptr, nullptr, NORMAL_TIMEOUT_MS) !=
        ERROR_SUCCESS) {
        m_report.TransportFailure(TEXT_SEND_FAILED, CAPTION_COMMUNICATION_ERROR);
        return false;
    }
    m_report.PacketSent({PacketBuffer.data(), count});
    return true;
}

bool PacketExchange::Receive(std::size_t offset, std::size_t count, std::uint16_t code, std::uint32_t& read) {
    // A short read is not a failure here: the filler left in the missing bytes fails the frame check.
    read = 0;
    if (m_serial.Read(PacketBuffer.data() + offset, static_cast<std::int32_t>(count), &read, nullptr,
                      ReceiveTimeoutFor(code)) != ERROR_SUCCESS) {
        m_report.TransportFailure(TEXT_RECEIVE_FAILED, CAPTION_COMMUNICATION_ERROR);
        return false;
    }
    return true;
}

bool PacketExchange::SendCommandPacket(std::uint16_t code) {
    return Send(FIXED_PACKET_SIZE) && ReceiveResponse(code);
}

bool PacketExchange::ReceiveResponse(std::uint16_t code) {
    std::uint32_t read = 0;
    const bool received = Receive(0, FIXED_PACKET_SIZE, code, read);
    if (read > 0) {
        m_report.PacketReceived({PacketBuffer.data(), read});
    }
    return received && CheckResponse(PREFIX_RESPONSE, code);
}

bool PacketExchange::SendDataPacket(std::uint16_t code) {
    const std::size_t count = ChecksumCoverage(false, PacketLen()) + CHECKSUM_SIZE;
    return Send(count) && ReceiveDataPacket(code);
}

bool PacketExchange::ReceiveDataPacket(std::uint16_t code) {
    std::uint32_t header = 0;
    if (!Receive(0, DATA_HEADER_SIZE, code, header)) {
        if (header > 0) {
            m_report.PacketReceived({PacketBuffer.data(), header});
        }
        return false;
    }
    // A LEN that cannot fit in the buffer marks a broken packet; its bytes are not read.
    const std::uint16_t len = PacketLen();
    std::uint32_t rest = 0;
    const bool received =
        header == DATA_HEADER_SIZE && len <= MAX_DATA_LEN && Receive(DATA_HEADER_SIZE, len + CHECKSUM_SIZE, code, rest);
    m_report.PacketReceived({PacketBuffer.data(), header + rest});
    return received && CheckResponse(PREFIX_RESPONSE_DATA, code);
}
