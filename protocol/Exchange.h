#pragma once

#include <cstdint>
#include <span>
#include <string>

class Connection;

inline constexpr const char* TEXT_SEND_FAILED = "Fail in sending a command packet !";
inline constexpr const char* TEXT_RECEIVE_FAILED = "Please check connection with the device !";
inline constexpr const char* CAPTION_COMMUNICATION_ERROR = "Communication Error";

// Where the exchange operations report what happened on the line. The protocol layer shows no window:
// the dialog shows transport failures as warning boxes, and the worker hands them to the dialog to show.
class TransportReport {
public:
    virtual ~TransportReport() = default;
    virtual void TransportFailure(const std::string& text, const std::string& caption) = 0;
    // Every packet as it went over the line: what was written, and what was read, whole or not (a read
    // that brought nothing reports nothing). Kept by whoever logs packets; nothing by default.
    virtual void PacketSent(std::span<const std::uint8_t> bytes) { static_cast<void>(bytes); }
    virtual void PacketReceived(std::span<const std::uint8_t> bytes) { static_cast<void>(bytes); }
};

// The four exchange operations of a connection. Each moves packets between the connection's PacketBuffer
// and its line with the fixed time-outs, reports a transport failure, validates what arrived and returns
// whether the step succeeded. The module's own RET plays no part here.
class PacketExchange {
public:
    PacketExchange(Connection& connection, TransportReport& report) : m_connection(connection), m_report(report) {}

    bool SendCommandPacket(std::uint16_t code);
    bool ReceiveResponse(std::uint16_t code);
    bool SendDataPacket(std::uint16_t code);
    bool ReceiveDataPacket(std::uint16_t code);

    // After a failed receive, or on a line just opened, how long the line must stay quiet before the next
    // command goes out, and the longest that may take. The quiet is above the serial line's 30 ms pause that
    // ends a packet, so whatever a read would still take as part of a late answer (its bytes ~1 ms apart
    // at 9600 baud) is drained; an answer that begins later fails the check of its command's code (a
    // template's, of its slot too). Short enough that opening a module and its first exchange stay well under
    // 60 ms. A network line waits at least its own gap.
    static constexpr std::uint32_t kSettleQuietMs = 40;
    static constexpr std::uint32_t kSettleBoundMs = 400;

private:
    bool Send(std::size_t count);
    // Reads count bytes into the buffer at offset; `read` gets how many arrived.
    bool Receive(std::size_t offset, std::size_t count, std::uint16_t code, std::uint32_t& read);
    bool Received(bool valid);

    Connection& m_connection;
    TransportReport& m_report;
};
