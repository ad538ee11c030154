#include "cli/output/PortOutput.h"

#include <QJsonObject>

PortOutput::PortOutput(OutputSink& sink, std::string port) : m_sink(sink) {
    m_context.port = std::move(port);
}

void PortOutput::SetLine(int line) {
    std::lock_guard lock(m_mutex);
    m_context.line = line;
}

OutputContext PortOutput::Context() const {
    std::lock_guard lock(m_mutex);
    return m_context;
}

void PortOutput::TransportFailure(const std::string& text, const std::string&) {
    std::lock_guard lock(m_mutex);
    m_transportFailures.push_back(text);
}

std::vector<std::string> PortOutput::TakeTransportFailures() {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> failures;
    failures.swap(m_transportFailures);
    return failures;
}

void PortOutput::Packet(const LoggedPacket& packet) {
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
