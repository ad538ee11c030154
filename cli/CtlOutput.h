#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "host/ExchangeListener.h"
#include "host/PacketLog.h"

// What quillonctl prints. As text: each prompt of a finger series and the result, as the dialog shows
// them, one line each, flushed as they come; failures on standard error. As JSON: one object per line for
// every packet and event, and a last one for the result. Every packet also goes to the packet log file
// when there is one. Packets may come from the interrupt's thread too (the cancel packet), hence the lock.
class CtlOutput : public ExchangeListener {
public:
    CtlOutput(bool json, PacketLogFile* log);

    void TransportFailure(const std::string& text, const std::string& caption) override;
    void Packet(const LoggedPacket& packet) override;

    // A prompt or an interim result of a series, then the command's last word.
    void Line(const std::string& text);
    void Result(const std::string& command, int exitCode, const std::string& text);
    // A refusal, a usage error or a failure of the line: on standard error, or as a JSON event.
    void Failure(const std::string& text);

    // Transport failures are held until the caller knows whether they are worth telling: after a Ctrl+C
    // the ended wait is no failure of the line.
    std::vector<std::string> TakeTransportFailures();

    // One of several modules at once: each line is prefixed with its port, each JSON object carries it.
    void SetPort(const std::string& port) { m_port = port; }
    const std::string& Port() const { return m_port; }
    bool Json() const { return m_json; }
    // A JSON object of the caller's own making ("{...}"), stamped with the time (and the port).
    void Event(const std::string& json);
    // Told of every command's last word.
    void OnResult(std::function<void()> listener) { m_onResult = std::move(listener); }
    // Called before anything is written (a progress bar steps aside).
    void BeforeWriting(std::function<void()> action) { m_beforeWriting = std::move(action); }

private:
    void Emit(const std::string& json);
    std::int64_t ElapsedMs() const;

    const bool m_json;
    PacketLogFile* m_log;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::mutex m_mutex;
    std::vector<std::string> m_transportFailures;
    std::string m_port;
    std::function<void()> m_onResult;
    std::function<void()> m_beforeWriting;
};

// The prefix before each line of the text.
std::string PrefixLines(const std::string& prefix, const std::string& text);
// A JSON string literal, quotes included.
std::string JsonString(const std::string& text);
