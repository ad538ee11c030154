#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "host/PacketLog.h"

class OutputChannel;
class QJsonObject;

// Where a piece of output comes from: the connection's port where several are driven at once, and the
// line of a run file.
struct OutputContext {
    std::string port;
    int line = 0;  // 0: not from a run file
    bool Empty() const { return port.empty() && line == 0; }
};

// Everything quillonctl prints, for the whole program: standard output as text or as JSON lines, standard
// error, and the packet log. Each connection speaks through a CtlOutput of its own, so that each text line
// and each JSON event says which one (and which line of a run file) it comes from. In JSON the program ends
// with exactly one "result" event, and nothing follows it. Thread-safe: a cancel's packet comes from the
// interrupt's thread.
class OutputSink {
public:
    OutputSink(bool json, OutputChannel& out, OutputChannel& err);
    ~OutputSink();
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    void SetLog(OutputChannel* log);
    // Told when standard output's reader has gone (a closed pipe): that ends the program as SIGPIPE would.
    void OnOutputClosed(std::function<void()> closed);
    bool Json() const { return m_json; }

    void Packet(const OutputContext& context, const LoggedPacket& packet);
    // A prompt, or a result of a series that goes on.
    void Prompt(const OutputContext& context, const std::string& text);
    // A template received, in hex, for --out -.
    void TemplateHex(const OutputContext& context, const std::string& hex);
    // A command's verdict. In JSON it is an event of its own where it comes from a line of a run file or a
    // port; a lone command's verdict is the final result.
    void CommandResult(const OutputContext& context, const std::string& command, int exitCode, const std::string& text);
    void Error(const OutputContext& context, const std::string& text);
    // In JSON, an event of a command's own (a conformance check); nothing is printed otherwise.
    void Event(const OutputContext& context, QJsonObject event);
    // What the commands of a run add up to, for the final result.
    void Summary(const std::string& command, const std::string& text, int commands, int failed);
    // The last word: in JSON the final result, with the program's exit code.
    void Final(int exitCode);

    // Standard output or the packet log could not be written (a closed reader aside); said at once.
    bool Failed() const;

private:
    struct Kept {
        std::string command;
        std::string text;
        int commands = -1;  // a summary's counts; -1: a lone command's verdict
        int failed = 0;
    };

    // Under m_mutex.
    void Emit(QJsonObject& event, const OutputContext& context);
    void Print(const OutputContext& context, const std::string& text);
    void PrintError(const OutputContext& context, const std::string& text);
    void Written(bool written);
    std::int64_t ElapsedMs() const;

    const bool m_json;
    OutputChannel& m_out;
    OutputChannel& m_err;
    OutputChannel* m_log = nullptr;
    std::function<void()> m_outputClosed;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    mutable std::mutex m_mutex;
    std::optional<Kept> m_kept;
    std::string m_lastError;
    bool m_outFailed = false;
    bool m_logFailed = false;
    bool m_final = false;
};
