// The host's receive path: whatever a module (or a broken line) sends goes through the exchange
// operations and then through the interpretation of a response, for every command code.
//
// Input: byte 0 picks the step (SendCommandPacket, ReceiveResponse, SendDataPacket,
// ReceiveDataPacket), byte 1 the command code (the 35 of the command list, then the LED, FP CANCEL
// and the connection test). Then each Write and Read of the step takes one control byte in turn:
// 0xFE fails it, 0xFF times it out; any other value lets it through, a Read with the bytes that
// follow, at most that many (0 for as many as it asks). A Write or Read with no input left succeeds
// or times out.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/ScriptedLine.h"
#include "host/ResponseView.h"
#include "protocol/CommandSet.h"
#include "protocol/Connection.h"
#include "protocol/Exchange.h"
#include "protocol/PacketBuilder.h"
#include "protocol/PacketFrame.h"
#include "protocol/TemplateRecord.h"

namespace {

class NoReport : public TransportReport {
public:
    void TransportFailure(const std::string&, const std::string&) override {}
};

std::vector<std::uint16_t> AllCodes() {
    std::vector<std::uint16_t> codes;
    for (int index = 0; index < COMMAND_COUNT; ++index) {
        codes.push_back(CommandTable[index].code);
    }
    codes.insert(codes.end(), {CMD_SLED_CONTROL, CMD_FP_CANCEL, CMD_TEST_CONNECTION});
    return codes;
}

// Whatever the line left in the buffer, made into a response to `code` that passes the frame check,
// as the dialog hands only those to the interpretation.
bool AsValidResponse(std::array<std::uint8_t, PACKET_BUFFER_SIZE>& packet, bool isData, std::uint16_t code) {
    WriteWord(packet.data(), OFFSET_PREFIX, isData ? PREFIX_RESPONSE_DATA : PREFIX_RESPONSE);
    WriteWord(packet.data(), OFFSET_CODE, code);
    const std::uint16_t len = ReadWord(packet.data(), OFFSET_LEN);
    if (isData && len > MAX_DATA_LEN) {
        return false;
    }
    const std::size_t coverage = ChecksumCoverage(!isData, len);
    WriteWord(packet.data(), coverage, ByteSum(packet.data(), coverage));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint16_t> codes = AllCodes();
    if (size < 2) {
        return 0;
    }
    const int step = data[0] % 4;
    const std::uint16_t code = codes[data[1] % codes.size()];
    ScriptedLine line(data + 2, size - 2);
    Connection connection(line);
    NoReport report;
    PacketExchange exchange(connection, report);

    const bool sendsData = step == 2;
    if (sendsData) {
        BuildPacket(connection.Buffer(), PacketKind::CommandData, code, std::vector<std::uint8_t>(TEMPLATE_SIZE, 0x5A));
    } else {
        BuildPacket(connection.Buffer(), PacketKind::Command, code);
    }
    switch (step) {
        case 0:
            exchange.SendCommandPacket(code);
            break;
        case 1:
            exchange.ReceiveResponse(code);
            break;
        case 2:
            exchange.SendDataPacket(code);
            break;
        default:
            exchange.ReceiveDataPacket(code);
            break;
    }

    const bool isData = step >= 2;
    for (const std::uint16_t rcm : codes) {
        std::array<std::uint8_t, PACKET_BUFFER_SIZE> packet = connection.Buffer();
        if (!AsValidResponse(packet, isData, rcm)) {
            continue;
        }
        const ResponseView view = InterpretResponse(rcm, packet.data());
        // The dialog copies a template from this offset: all of it must lie inside the packet.
        if (view.templateOffset && *view.templateOffset + TEMPLATE_SIZE > PACKET_BUFFER_SIZE) {
            __builtin_trap();
        }
    }
    return 0;
}
