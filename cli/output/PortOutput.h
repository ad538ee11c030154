#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/output/OutputSink.h"
#include "session/ExchangeListener.h"

class Line;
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
    // Whether standard output carries the command's data alone, its prompts and result on standard error.
    void SetWordsAside(bool aside);
    // The port as an operator finds it again: its name, device and rate. A silent line is told with it,
    // how long it was waited for, and where to look.
    void SetPortDescription(std::string description);
    std::string SilenceText(double seconds) const;
    // The line whose own words explain a failure of it, in place of a silent module's advice.
    void SetExplainingLine(::Line* line) { m_explainingLine = line; }
    // "The answer was cut: 10 of 24 bytes came." when the last packet received since the last one sent
    // stopped short of what its own header promises; empty otherwise.
    std::string CutAnswerText() const;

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
    std::string Described(double seconds) const;

    OutputSink& m_sink;
    mutable std::mutex m_mutex;
    OutputContext m_context;
    std::string m_portDescription;
    ::Line* m_explainingLine = nullptr;
    std::optional<std::chrono::steady_clock::time_point> m_lastSent;
    std::vector<std::uint8_t> m_lastReceived;  // since the last packet sent
    std::vector<std::string> m_transportFailures;
};
