/*
 * Opens the module's serial port and runs the first queries of a connection over a PacketExchange.
 * Each query builds a command into the shared PacketBuffer, sends it, and reads the answer back
 * out of that same buffer. The answer must therefore be read before the next exchange overwrites
 * it. Callers see three outcomes: a failed exchange, a refusal by the module, or an answer.
 */
#include "host/ConnectSequence.h"

#include "protocol/CommandSet.h"
#include "protocol/Exchange.h"
#include "protocol/PacketBuilder.h"
#include "protocol/PacketFrame.h"
#include "serial/Serial.h"

namespace {

constexpr std::uint32_t kDriverQueue = 2048;

// Returns Refused when only the byte at OFFSET_DATA is nonzero, unlike ProbeModule, which tests
// the whole word. The value is written only when the outcome is Answered.
QueryOutcome Query(PacketExchange& exchange, std::uint16_t code, std::uint16_t& value) {
    BuildInPacketBuffer(PacketKind::Command, code);
    if (!exchange.SendCommandPacket(code)) {
        return QueryOutcome::ExchangeFailed;
    }
    if (PacketBuffer[OFFSET_DATA] != 0) {
        return QueryOutcome::Refused;
    }
    value = GetPacketWord(OFFSET_VALUE);
    return QueryOutcome::Answered;
}

}  // namespace

// Each step runs only after the one before succeeded. The result is the first failing step's code,
// or ERROR_SUCCESS. The line is set to 8 data bits, no parity and one stop bit.
std::int32_t OpenModulePort(CSerial& serial, const std::string& path, std::uint32_t baudRate) {
    SerialResult result = serial.Open(path.c_str(), kDriverQueue, kDriverQueue, true);
    if (result == ERROR_SUCCESS) {
        result = serial.Setup(baudRate, 8, NOPARITY, ONESTOPBIT);
    }
    if (result == ERROR_SUCCESS) {
        result = serial.SetMask(EV_RXCHAR);
    }
    return result;
}

QueryOutcome ProbeModule(PacketExchange& exchange) {
    BuildInPacketBuffer(PacketKind::Command, CMD_TEST_CONNECTION);
    if (!exchange.SendCommandPacket(CMD_TEST_CONNECTION)) {
        return QueryOutcome::ExchangeFailed;
    }
    // The whole RET must be 0 here, not only its low byte.
    return GetPacketWord(OFFSET_DATA) == 0 ? QueryOutcome::Answered : QueryOutcome::Refused;
}

// Stops at the first query that is not Answered. A refused timeout query can leave securityLevel
// set while fingerTimeOut is unchanged.
QueryOutcome QueryModuleSettings(PacketExchange& exchange, ModuleSettings& settings) {
    const QueryOutcome level = Query(exchange, CMD_GET_SECURITY_LEVEL, settings.securityLevel);
    if (level != QueryOutcome::Answered) {
        return level;
    }
    return Query(exchange, CMD_GET_FINGER_TIME_OUT, settings.fingerTimeOut);
}
