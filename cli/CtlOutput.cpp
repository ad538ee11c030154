/*
 * Forwards quillonctl's output to an OutputSink, stamping each call with a copy of the current
 * context: the port and the line. The mutex guards that context and the held transport failures.
 * Those failures stay in memory until TakeTransportFailures hands them over and clears them.
 */
#include "cli/CtlOutput.h"

#include <QJsonObject>

CtlOutput::CtlOutput(OutputSink& sink, std::string port) : m_sink(sink) {
    m_context.port = std::move(port);
}

void CtlOutput::SetLine(int line) {
    std::lock_guard lock(m_mutex);
    m_context.line = line;
}

OutputContext CtlOutput::Context() const {
    std::lock_guard lock(m_mutex);
    // Returned by value, so every sink call below is made without the lock held.
    return m_context;
}

void CtlOutput::TransportFailure(const std::string& text, const std::string&) {
    std::lock_guard lock(m_mutex);
    // The caption is dropped; only the text is held.
    m_transportFailures.push_back(text);
}

std::vector<std::string> CtlOutput::TakeTransportFailures() {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> failures;
    // Swapping leaves the member empty, so each failure is handed out only once.
    failures.swap(m_transportFailures);
    return failures;
}

void CtlOutput::Packet(const LoggedPacket& packet) {
    m_sink.Packet(Context(), packet);
}

void CtlOutput::Line(const std::string& text) {
    m_sink.Prompt(Context(), text);
}

void CtlOutput::Result(const std::string& command, int exitCode, const std::string& text) {
    m_sink.CommandResult(Context(), command, exitCode, text);
}

void CtlOutput::Failure(const std::string& text) {
    m_sink.Error(Context(), text);
}

void CtlOutput::TemplateHex(const std::string& hex) {
    m_sink.TemplateHex(Context(), hex);
}

void CtlOutput::Event(const QJsonObject& event) {
    m_sink.Event(Context(), event);
}

void CtlOutput::Notice(const QJsonObject& event, const std::string& text) {
    m_sink.Notice(Context(), event, text);
}

void CtlOutput::Summary(const std::string& command, const std::string& text, int commands, int failed) {
    m_sink.Summary(Context(), command, text, commands, failed);
}
