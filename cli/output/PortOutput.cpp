/*
 * Labels everything one connection reports with its port and run-file line and passes it to the
 * shared OutputSink, watching the packets as they go by. A sent packet stamps the send time and
 * clears the kept answer, and a received one replaces it, so CutAnswerText judges only the answer
 * since the last send. Transport failures are queued with an explanation and held until
 * TakeTransportFailures empties the queue. One mutex guards the context, the description, the
 * packet memory and the queue.
 */
#include "cli/output/PortOutput.h"

#include <QJsonObject>

#include "base/StringFormat.h"
#include "protocol/Exchange.h"
#include "protocol/Line.h"
#include "protocol/PacketFrame.h"

// The port is kept in the context, so every piece handed to the sink names it.
PortOutput::PortOutput(OutputSink& sink, std::string port) : m_sink(sink) {
    m_context.port = std::move(port);
}

void PortOutput::SetLine(int line) {
    std::lock_guard lock(m_mutex);
    m_context.line = line;
}

void PortOutput::SetWordsAside(bool aside) {
    std::lock_guard lock(m_mutex);
    m_context.wordsAside = aside;
}

OutputContext PortOutput::Context() const {
    std::lock_guard lock(m_mutex);
    return m_context;
}

void PortOutput::SetPortDescription(std::string description) {
    std::lock_guard lock(m_mutex);
    m_portDescription = std::move(description);
}

void PortOutput::TransportFailure(const std::string& text, const std::string&) {
    // Asked before the lock: a bridge that closes is heard out first.
    const std::string trouble = m_explainingLine != nullptr ? m_explainingLine->Trouble() : std::string();
    std::lock_guard lock(m_mutex);
    // A line that explains its own failure wins over the silence advice: its words are appended to
    // the failure text.
    if (!trouble.empty()) {
        m_transportFailures.push_back(text + "\n" + trouble);
        return;
    }
    // Only a receive failure on a described port, after at least one packet was sent, gets the
    // waited time; any other failure is queued as it stands.
    if (text != TEXT_RECEIVE_FAILED || m_portDescription.empty() || !m_lastSent) {
        m_transportFailures.push_back(text);
        return;
    }
    // Measured from the last sent packet to now; for example, 3.04 s gives "no answer in 3.0 s."
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - *m_lastSent;
    m_transportFailures.push_back(text + "\n" + Described(waited.count()));
}

// Reads m_portDescription without locking; both callers hold m_mutex when they call it.
std::string PortOutput::Described(double seconds) const {
    return m_portDescription + Format(": no answer in %.1f s. ", seconds) +
           "'quillonctl scan' finds which port and rate a module answers on; '--baud auto' finds this one's rate.";
}

std::string PortOutput::CutAnswerText() const {
    std::lock_guard lock(m_mutex);
    const std::vector<std::uint8_t>& bytes = m_lastReceived;
    if (bytes.size() < 2) {
        return {};
    }
    std::size_t promised = 0;
    // The header gives the full size. A fixed packet has one size. A data packet is header plus
    // its little-endian LEN word plus checksum; for example, LEN bytes F2 01 give 498 data bytes.
    if (bytes[0] == 0xAA && bytes[1] == 0x55) {
        promised = FIXED_PACKET_SIZE;
    } else if (bytes[0] == 0xA5 && bytes[1] == 0x5A && bytes.size() >= DATA_HEADER_SIZE) {
        promised = DATA_HEADER_SIZE + (bytes[OFFSET_LEN] | (bytes[OFFSET_LEN + 1] << 8)) + CHECKSUM_SIZE;
    }
    // An unknown start, or a data header not yet whole, leaves promised at 0, so nothing is
    // reported.
    if (bytes.size() >= promised) {
        return {};
    }
    return Format("The answer was cut: %zu of %zu bytes came.", bytes.size(), promised);
}

std::string PortOutput::SilenceText(double seconds) const {
    std::lock_guard lock(m_mutex);
    return Described(seconds);
}

std::vector<std::string> PortOutput::TakeTransportFailures() {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> failures;
    // Swapping hands each failure out once and leaves the queue empty.
    failures.swap(m_transportFailures);
    return failures;
}

void PortOutput::Packet(const LoggedPacket& packet) {
    {
        std::lock_guard lock(m_mutex);
        if (packet.direction == PacketDirection::Sent) {
            m_lastSent = packet.when;
            m_lastReceived.clear();
        } else {
            m_lastReceived = packet.bytes;
        }
    }
    m_sink.Packet(Context(), packet);
}

void PortOutput::Line(const std::string& text) {
    m_sink.Prompt(Context(), text);
}

void PortOutput::Result(const std::string& command, int exitCode, const std::string& text) {
    m_sink.CommandResult(Context(), command, exitCode, text);
}

void PortOutput::Failure(const std::string& text) {
    m_sink.Error(Context(), text);
}

void PortOutput::TemplateHex(const std::string& hex) {
    m_sink.TemplateHex(Context(), hex);
}

void PortOutput::Event(const QJsonObject& event) {
    m_sink.Event(Context(), event);
}

void PortOutput::Notice(const QJsonObject& event, const std::string& text) {
    m_sink.Notice(Context(), event, text);
}

void PortOutput::Summary(const std::string& command, const std::string& text, int commands, int failed) {
    m_sink.Summary(Context(), command, text, commands, failed);
}
