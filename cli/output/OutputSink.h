#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "packetlog/PacketLog.h"

class OutputChannel;
class QJsonObject;

// Where a piece of output comes from: the connection's port where several are driven at once, and the
// line of a run file.
struct OutputContext {
    std::string port;
    int line = 0;  // 0: not from a run file
    // Standard output carries a command's data alone (--out -): its words go to standard error.
    bool wordsAside = false;
    bool Empty() const { return port.empty() && line == 0; }
};

// One of several modules driven at once, and its exit code.
struct ModuleResult {
    std::string port;
    int exitCode = 0;
};

// Everything quillonctl prints, for the whole program: standard output as text or as JSON lines, standard
// error, and the packet log. Each connection speaks through a PortOutput of its own, so that each text line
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
    // Whether a device password was given: "Device not authorized." is followed by what to do about it.
    void SetPasswordGiven(bool given);

    void Packet(const OutputContext& context, const LoggedPacket& packet);
    // A prompt, or a result of a series that goes on.
    void Prompt(const OutputContext& context, const std::string& text);
    // A template received, in hex, for --out -.
    void TemplateHex(const OutputContext& context, const std::string& hex);
    // A command's verdict. In JSON it is an event of its own where it comes from a line of a run file or a
    // port; a lone command's verdict is the final result.
    void CommandResult(const OutputContext& context, const std::string& command, int exitCode, const std::string& text);
    void Error(const OutputContext& context, const std::string& text);
    // An event of the caller's own making ("event" and its fields), stamped as every other; nothing in text.
    void Event(const OutputContext& context, QJsonObject event);
    // A word aside of the work's own output: on standard error in text, the event in JSON.
    void Notice(const OutputContext& context, QJsonObject event, const std::string& text);
    // What the commands of a run add up to, for the final result; from one of several modules, its part of
    // the final result's "modules".
    void Summary(const OutputContext& context, const std::string& command, const std::string& text, int commands,
                 int failed);
    // The verdicts of several modules at once: in text a table of their exit codes, in JSON the final
    // result's "modules" and the failure that stands for them: the first in --port order, or the worst.
    void Modules(const std::string& command, const std::vector<ModuleResult>& modules, bool worstStands = false);
    // The last word: in JSON the final result, with the program's exit code.
    void Final(int exitCode);

    // A status line (a progress bar) on standard error, where it is a terminal and the output is text. It
    // steps aside for every other line written and comes back below it; empty text takes it away.
    bool ShowsStatus() const { return m_showsStatus; }
    void Status(const std::string& text);

    // Standard output or the packet log could not be written (a closed reader aside); said at once.
    bool Failed() const;

private:
    struct Kept {
        std::string command;
        std::string text;
        int commands = -1;  // a summary's counts; -1: a lone command's verdict
        int failed = 0;
        std::vector<ModuleResult> modules;  // several modules at once
    };

    // Under m_mutex.
    void Emit(QJsonObject& event, const OutputContext& context);
    void Print(const OutputContext& context, const std::string& text);
    void PrintError(const OutputContext& context, const std::string& given);
    std::string WithHint(const std::string& text) const;
    void Written(bool written);
    void StepAside();
    void DrawStatus();
    static void AddCounts(QJsonObject& event, const Kept& kept);
    std::int64_t ElapsedMs() const;

    const bool m_json;
    bool m_passwordGiven = false;
    OutputChannel& m_out;
    OutputChannel& m_err;
    OutputChannel* m_log = nullptr;
    std::function<void()> m_outputClosed;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    mutable std::mutex m_mutex;
    std::optional<Kept> m_kept;
    std::map<std::string, Kept> m_moduleSummaries;  // by port
    const bool m_showsStatus;
    std::string m_status;
    bool m_statusShown = false;
    std::string m_lastError;
    bool m_outFailed = false;
    bool m_logFailed = false;
    bool m_final = false;
};
