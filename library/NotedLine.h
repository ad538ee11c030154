#pragma once

#include "protocol/Line.h"

namespace quillon {

// A line that remembers how its last transfer that failed ended, so that a failed exchange can be told in
// words: no answer in time, a line that hung up, a refusal of the system. Everything goes through the line
// it watches.
class NotedLine : public Line {
public:
    explicit NotedLine(Line& line) : m_line(line) {}

    Status Open(const std::string& address) override { return m_line.Open(address); }
    Status SetRate(std::uint32_t baud) override { return m_line.SetRate(baud); }
    void Close() override { m_line.Close(); }
    bool IsOpen() const override { return m_line.IsOpen(); }
    LineResult Write(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override {
        return Noted(m_line.Write(bytes, timeoutMs));
    }
    LineResult Read(std::span<std::uint8_t> into, std::uint32_t timeoutMs) override {
        return Noted(m_line.Read(into, timeoutMs));
    }
    LineResult Discard() override { return m_line.Discard(); }
    LineResult Settle(std::uint32_t quietMs, std::uint32_t boundMs) override { return m_line.Settle(quietMs, boundMs); }
    LineResult WaitHangup(std::uint32_t timeoutMs) override { return m_line.WaitHangup(timeoutMs); }
    void Wake() override { m_line.Wake(); }
    void WithdrawWake() override { m_line.WithdrawWake(); }

    // The last transfer that failed, on the driving thread; Ok when none has since Forget.
    const LineResult& LastFailure() const { return m_lastFailure; }
    void Forget() { m_lastFailure = {}; }

private:
    LineResult Noted(LineResult result) {
        if (!result.Ok()) {
            m_lastFailure = result;
        }
        return result;
    }

    Line& m_line;
    LineResult m_lastFailure;
};

}  // namespace quillon
