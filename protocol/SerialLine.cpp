#include "protocol/SerialLine.h"

#include <cerrno>

#include "serial/OpenFailure.h"
#include "serial/Serial.h"

namespace {

// A connection's driver queues; a tty's are fixed on Linux, so they are only checked.
constexpr std::uint32_t kDriverQueue = 2048;

// CSerial gives its own codes for what is no failure of the system, and the errno for the rest; a line
// that hung up fails with EIO.
LineResult Outcome(SerialResult result, std::size_t count = 0) {
    switch (result) {
        case ERROR_SUCCESS:
            return {LineOutcome::Ok, count};
        case ERROR_TIMEOUT:
            return {LineOutcome::TimedOut};
        case ECANCELED:
            return {LineOutcome::Woken, 0, ECANCELED};
        case ERROR_INVALID_HANDLE:
            return {LineOutcome::NotOpen};
        case EIO:
            return {LineOutcome::HungUp, 0, EIO};
        default:
            return {LineOutcome::Failed, 0, result > 0 ? result : 0};
    }
}

}  // namespace

SerialLine::SerialLine() : m_owned(std::make_unique<CSerial>()), m_serial(*m_owned) {}

SerialLine::SerialLine(CSerial& serial) : m_serial(serial) {}

SerialLine::~SerialLine() = default;

Status SerialLine::Open(const std::string& address) {
    m_address = address;
    if (m_serial.Open(address.c_str(), kDriverQueue, kDriverQueue, true) != ERROR_SUCCESS) {
        const int reason = m_serial.GetLastOsError();
        return Failure{DescribeOpenFailure(reason, address, m_serial.GetLockRefusal()), reason};
    }
    // Only a byte that comes is of interest; the break and error events of Open's mask are not.
    m_serial.SetMask(EV_RXCHAR);
    return {};
}

Status SerialLine::SetRate(std::uint32_t baud) {
    if (m_serial.Setup(baud, 8, NOPARITY, ONESTOPBIT) != ERROR_SUCCESS) {
        const int reason = m_serial.GetLastOsError();
        return Failure{DescribeOpenFailure(reason, m_address), reason};
    }
    return {};
}

void SerialLine::Close() {
    m_serial.Close();
}

bool SerialLine::IsOpen() const {
    return m_serial.IsOpen();
}

LineResult SerialLine::Write(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) {
    std::uint32_t written = 0;
    const SerialResult result =
        m_serial.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()), &written, nullptr, timeoutMs);
    return Outcome(result, written);
}

LineResult SerialLine::Read(std::span<std::uint8_t> into, std::uint32_t timeoutMs) {
    std::uint32_t read = 0;
    const SerialResult result =
        m_serial.Read(into.data(), static_cast<std::int32_t>(into.size()), &read, nullptr, timeoutMs);
    return Outcome(result, read);
}

LineResult SerialLine::Discard() {
    std::uint32_t dropped = 0;
    const SerialResult result = m_serial.DiscardInput(&dropped);
    return Outcome(result, dropped);
}

LineResult SerialLine::Settle(std::uint32_t quietMs, std::uint32_t boundMs) {
    std::uint32_t dropped = 0;
    const SerialResult result = m_serial.SettleInput(quietMs, boundMs, &dropped);
    return Outcome(result, dropped);
}

LineResult SerialLine::WaitHangup(std::uint32_t timeoutMs) {
    return Outcome(m_serial.WaitHangup(timeoutMs));
}

void SerialLine::Wake() {
    m_serial.AbortPending();
}

void SerialLine::WithdrawWake() {
    m_serial.ClearAbort();
}
