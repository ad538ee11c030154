#include "session/ConnectSequence.h"

#include "protocol/CommandSet.h"
#include "protocol/Connection.h"
#include "serial/Serial.h"
#include "session/StepExchange.h"

namespace {

constexpr std::uint32_t kDriverQueue = 2048;

QueryOutcome Query(Connection& connection, ExchangeListener& listener, std::uint16_t code, std::uint16_t& value) {
    if (!RunExchangeStep(connection, CommandPacketStep(code), listener)) {
        return QueryOutcome::ExchangeFailed;
    }
    if (connection.Buffer()[OFFSET_DATA] != 0) {
        return QueryOutcome::Refused;
    }
    value = connection.Buffer().Word(OFFSET_VALUE);
    return QueryOutcome::Answered;
}

}  // namespace

std::int32_t OpenModulePort(Connection& connection, const std::string& path, std::uint32_t baudRate) {
    CSerial& serial = connection.Line();
    SerialResult result = serial.Open(path.c_str(), kDriverQueue, kDriverQueue, true);
    if (result == ERROR_SUCCESS) {
        result = serial.Setup(baudRate, 8, NOPARITY, ONESTOPBIT);
    }
    if (result == ERROR_SUCCESS) {
        result = serial.SetMask(EV_RXCHAR);
    }
    connection.LineOpened();
    return result;
}

QueryOutcome ProbeModule(Connection& connection, ExchangeListener& listener) {
    if (!RunExchangeStep(connection, CommandPacketStep(CMD_TEST_CONNECTION), listener)) {
        return QueryOutcome::ExchangeFailed;
    }
    // The whole RET must be 0 here, not only its low byte.
    return connection.Buffer().Word(OFFSET_DATA) == 0 ? QueryOutcome::Answered : QueryOutcome::Refused;
}

QueryOutcome QueryModuleSettings(Connection& connection, ExchangeListener& listener, ModuleSettings& settings) {
    const QueryOutcome level = Query(connection, listener, CMD_GET_SECURITY_LEVEL, settings.securityLevel);
    if (level != QueryOutcome::Answered) {
        return level;
    }
    return Query(connection, listener, CMD_GET_FINGER_TIME_OUT, settings.fingerTimeOut);
}
