/*
 * Connects to the module in three steps: opening the port, a connection test, and a read of two
 * settings. Each query sends one command packet through RunExchangeStep and reads the answer from
 * the connection's shared buffer, so it must be read before the next exchange overwrites it. The
 * first outcome other than Answered ends the settings read.
 */
#include "session/ConnectSequence.h"

#include "protocol/CommandSet.h"
#include "protocol/Connection.h"
#include "protocol/Line.h"
#include "session/StepExchange.h"

namespace {

// Judges the answer by the byte at OFFSET_DATA alone, unlike ProbeModule's whole word; value is
// written only when that byte is 0, so a failed or refused query leaves it as it was.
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

Status OpenModulePort(Connection& connection, const std::string& path, std::uint32_t baudRate) {
    Line& line = connection.Line();
    Status opened = line.Open(path);
    if (opened) {
        opened = line.SetRate(baudRate);
    }
    connection.LineOpened();
    return opened;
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
