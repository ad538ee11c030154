#pragma once

#include <memory>

#include "protocol/Line.h"

class CSerial;

// The termios port as a line: CSerial underneath, with its result codes turned into one outcome and the
// system's reason. The line waits 30 ms after a byte for the next one before it takes a packet as ended.
class SerialLine : public Line {
public:
    // A port of its own.
    SerialLine();
    // The program's one port, which outlives this line.
    explicit SerialLine(CSerial& serial);
    ~SerialLine() override;

    Status Open(const std::string& address) override;
    Status SetRate(std::uint32_t baud) override;
    void Close() override;
    bool IsOpen() const override;

    LineResult Write(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override;
    LineResult Read(std::span<std::uint8_t> into, std::uint32_t timeoutMs) override;
    LineResult Discard() override;
    LineResult Settle(std::uint32_t quietMs, std::uint32_t boundMs) override;
    LineResult WaitHangup(std::uint32_t timeoutMs) override;
    void Wake() override;
    void WithdrawWake() override;

private:
    std::unique_ptr<CSerial> m_owned;
    CSerial& m_serial;
    std::string m_address;  // what Open was given, for the reason of a refusal
};
