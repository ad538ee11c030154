#pragma once

#include <cstdint>
#include <string>

class CSerial;

inline constexpr const char* TEXT_SEND_FAILED = "Fail in sending a command packet !";
inline constexpr const char* TEXT_RECEIVE_FAILED = "Please check connection with the device !";
inline constexpr const char* CAPTION_COMMUNICATION_ERROR = "Communication Error";

// Where the exchange operations report a transport failure. The protocol layer shows no window: the
// dialog shows these as warning boxes, and the worker hands them to the dialog to show.
class TransportReport {
public:
    virtual ~TransportReport() = default;
    virtual void TransportFailure(const std::string& text, const std::string& caption) = 0;
};

// The four exchange operations. Each moves packets between PacketBuffer and the serial line with the
// fixed time-outs, reports a transport failure, validates what arrived and returns whether the step
// succeeded. The module's own RET plays no part here.
class PacketExchange {
public:
    PacketExchange(CSerial& serial, TransportReport& report) : m_serial(serial), m_report(report) {}

    bool SendCommandPacket(std::uint16_t code);
    bool ReceiveResponse(std::uint16_t code);
    bool SendDataPacket(std::uint16_t code);
    bool ReceiveDataPacket(std::uint16_t code);

private:
    bool Send(std::size_t count);
    bool Receive(std::size_t offset, std::size_t count, std::uint16_t code);

    CSerial& m_serial;
    TransportReport& m_report;
};
