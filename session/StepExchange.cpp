/*
 * Carries one step of a command run over a connection. RunExchangeStep puts the step's packet into
 * the connection's buffer and hands it to a PacketExchange. Its report, a StepReport, passes each
 * packet sent or received to the listener's PacketMoved, labelled with that step. PacketMoved
 * turns the bytes into a logged packet with a label for their direction. WriteCancel reuses the
 * same labelling for a cancel step it builds on the spot.
 */
#include "session/StepExchange.h"

#include <algorithm>

#include "command/PacketLabels.h"
#include "protocol/CommandSet.h"
#include "protocol/Connection.h"
#include "protocol/Exchange.h"
#include "session/ExchangeListener.h"

namespace {

// The exchange operations' report, with each packet labelled by the step it belongs to.
class StepReport : public TransportReport {
public:
    // Holds references to the step and the listener, so it must not outlive them; each one lives
    // only for the call that makes it.
    StepReport(const ExchangeStep& step, ExchangeListener& listener) : m_step(step), m_listener(listener) {}
    StepReport(const StepReport&) = delete;
    StepReport& operator=(const StepReport&) = delete;
    void TransportFailure(const std::string& text, const std::string& caption) override {
        m_listener.TransportFailure(text, caption);
    }
    void PacketSent(std::span<const std::uint8_t> bytes) override {
        m_listener.PacketMoved(m_step, PacketDirection::Sent, bytes);
    }
    void PacketReceived(std::span<const std::uint8_t> bytes) override {
        m_listener.PacketMoved(m_step, PacketDirection::Received, bytes);
    }

private:
    const ExchangeStep& m_step;
    ExchangeListener& m_listener;
};

}  // namespace

void ExchangeListener::PacketMoved(const ExchangeStep& step, PacketDirection direction,
                                   std::span<const std::uint8_t> bytes) {
    // Sent bytes are labelled by LabelSent and received bytes by LabelReceived, both from the same
    // step.
    Packet(CapturePacket(direction, bytes,
                         direction == PacketDirection::Sent ? LabelSent(step, bytes) : LabelReceived(step, bytes)));
}

bool RunExchangeStep(Connection& connection, const ExchangeStep& step, ExchangeListener& listener) {
    PacketBuffer& buffer = connection.Buffer();
    // When packetSize is above zero, the whole packet array is copied over the start of the
    // buffer. A step without a packet leaves the buffer as the last exchange left it.
    if (step.packetSize > 0) {
        std::copy(step.packet.begin(), step.packet.end(), buffer.begin());
    }
    StepReport report(step, listener);
    PacketExchange exchange(connection, report);
    switch (step.op) {
        case ExchangeOp::SendCommand:
            return exchange.SendCommandPacket(step.code);
        case ExchangeOp::SendData:
            return exchange.SendDataPacket(step.code);
        case ExchangeOp::ReceiveResponse:
            return exchange.ReceiveResponse(step.code);
        case ExchangeOp::ReceiveData:
            return exchange.ReceiveDataPacket(step.code);
    }
    // Reached only when op holds a value outside the four operations; the step then counts as
    // failed.
    return false;
}

bool WriteCancel(Connection& connection, std::uint32_t timeoutMs, ExchangeListener& listener) {
    // The step only gives the listener a label for the cancel packet; the connection builds and
    // writes the cancel itself.
    const ExchangeStep cancel = CommandPacketStep(CMD_FP_CANCEL);
    StepReport report(cancel, listener);
    return connection.WriteCancel(timeoutMs, report);
}
