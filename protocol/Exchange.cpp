#include "protocol/Exchange.h"

#include "protocol/CommandSet.h"
#include "protocol/Connection.h"
#include "protocol/Line.h"
#include "protocol/PacketFrame.h"

bool PacketExchange::Send(std::size_t count) {
    PacketBuffer& buffer = m_connection.Buffer();
    if (!m_connection.Line().Write({buffer.data(), count}, m_connection.NormalTimeout()).Ok()) {
        m_report.TransportFailure(TEXT_SEND_FAILED, CAPTION_COMMUNICATION_ERROR);
        return false;
    }
    m_report.PacketSent({buffer.data(), count});
    return true;
}

bool PacketExchange::Receive(std::size_t offset, std::size_t count, std::uint16_t code, std::uint32_t& read) {
    read = 0;
    const LineResult result =
        m_connection.Line().Read({m_connection.Buffer().data() + offset, count}, m_connection.ReceiveTimeoutFor(code));
    if (!result.Ok()) {
        m_report.TransportFailure(TEXT_RECEIVE_FAILED, CAPTION_COMMUNICATION_ERROR);
        return false;
    }
    read = static_cast<std::uint32_t>(result.count);
    // A packet cut short is a broken frame, not a transport failure: the filler in its missing bytes
    // must not be able to stand in for them, even where it happens to match the checksum.
    return read == count;
}

bool PacketExchange::Received(bool valid) {
    m_connection.m_settleFirst = !valid;
    return valid;
}

bool PacketExchange::SendCommandPacket(std::uint16_t code) {
    // Whatever waits now cannot be this command's answer: a reply that came after its command timed
    // out, or noise from a module that reset. After a failed receive, or on a line just opened (another
    // program may have given up on an answer), the rest of a late answer may still be on its way, so the
    // line must first fall quiet. Only a command starts afresh; receive-only steps
    // keep what waits, since the answer they expect may already be there.
    // A line that fails here fails the write that follows, which reports it.
    Line& line = m_connection.Line();
    if (m_connection.m_settleFirst) {
        line.Settle(kSettleQuietMs, kSettleBoundMs);
        m_connection.m_settleFirst = false;
    } else {
        line.Discard();
    }
    return Send(FIXED_PACKET_SIZE) && ReceiveResponse(code);
}

bool PacketExchange::ReceiveResponse(std::uint16_t code) {
    PacketBuffer& buffer = m_connection.Buffer();
    std::uint32_t read = 0;
    const bool received = Receive(0, FIXED_PACKET_SIZE, code, read);
    if (read > 0) {
        m_report.PacketReceived({buffer.data(), read});
    }
    return Received(received && buffer.CheckResponse(PREFIX_RESPONSE, code));
}

bool PacketExchange::SendDataPacket(std::uint16_t code) {
    const std::size_t count = ChecksumCoverage(false, m_connection.Buffer().Len()) + CHECKSUM_SIZE;
    return Send(count) && ReceiveDataPacket(code);
}

bool PacketExchange::ReceiveDataPacket(std::uint16_t code) {
    PacketBuffer& buffer = m_connection.Buffer();
    std::uint32_t header = 0;
    if (!Receive(0, DATA_HEADER_SIZE, code, header)) {
        if (header > 0) {
            m_report.PacketReceived({buffer.data(), header});
        }
        return Received(false);
    }
    // A LEN that cannot fit in the buffer marks a broken packet; its bytes are not read.
    const std::uint16_t len = buffer.Len();
    std::uint32_t rest = 0;
    const bool received = len <= MAX_DATA_LEN && Receive(DATA_HEADER_SIZE, len + CHECKSUM_SIZE, code, rest);
    m_report.PacketReceived({buffer.data(), header + rest});
    return Received(received && buffer.CheckResponse(PREFIX_RESPONSE_DATA, code));
}
