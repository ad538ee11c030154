#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "cli/output/OutputSink.h"
#include "session/ExchangeListener.h"

class QJsonObject;

// What one connection prints, through the program's OutputSink (which writes it to its OutputChannels):
// each prompt of a finger series and the result, as the dialog shows them; failures on standard error;
// every packet to the packet log and, with --json, as an event. Each piece says where it is from (the
// port, the run file's line).
class PortOutput : public ExchangeListener {
public:
    explicit PortOutput(OutputSink& sink, std::string port = {});

    // The line of a run file that what follows belongs to; 0 for none.
    void SetLine(int line);

    void TransportFailure(const std::string& text, const std::string& caption) override;
    void Packet(const LoggedPacket& packet) override;

    // A prompt or an interim result of a series.
    void Line(const std::string& text);
    // A command's last word.
    void Result(const std::string& command, int exitCode, const std::string& text);
    // A refusal, a usage error or a failure of the line or of a file.
    void Failure(const std::string& text);
    // A template received, in hex.
    void TemplateHex(const std::string& hex);
    // An event of the caller's own making, in JSON only.
    void Event(const QJsonObject& event);
    // A word aside: standard error in text, the event in JSON.
    void Notice(const QJsonObject& event, const std::string& text);
    // What the commands of a run add up to.
    void Summary(const std::string& command, const std::string& text, int commands, int failed);
    bool Json() const { return m_sink.Json(); }

    // Transport failures are held until the caller knows whether they are worth telling: after a stop
    // the ended wait is no failure of the line.
    std::vector<std::string> TakeTransportFailures();

private:
    OutputContext Context() const;

    OutputSink& m_sink;
    mutable std::mutex m_mutex;
    OutputContext m_context;
    std::vector<std::string> m_transportFailures;
};
