#include "cli/CtlOutput.h"

#include <cstdio>

#include "host/StringFormat.h"
#include "host/Utf8.h"
#include "protocol/PacketFrame.h"

namespace {

// The dialog shows "\r\n" as a line break.
std::string AsShown(const std::string& text) {
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            shown += text[i];
        }
    }
    return shown;
}

}  // namespace

std::string PrefixLines(const std::string& prefix, const std::string& text) {
    std::string prefixed = prefix;
    for (const char c : text) {
        prefixed += c;
        if (c == '\n') {
            prefixed += prefix;
        }
    }
    return prefixed;
}

std::string JsonString(const std::string& text) {
    // Plain ASCII out, whatever the bytes were: what a module sends need not be UTF-8.
    std::string json = "\"";
    for (const char32_t c : FromUtf8(text)) {
        switch (c) {
            case U'"':
                json += "\\\"";
                break;
            case U'\\':
                json += "\\\\";
                break;
            case U'\n':
                json += "\\n";
                break;
            case U'\r':
                json += "\\r";
                break;
            case U'\t':
                json += "\\t";
                break;
            default:
                if (c >= 0x20 && c < 0x7F) {
                    json += static_cast<char>(c);
                } else if (c <= 0xFFFF) {
                    json += Format("\\u%04x", static_cast<unsigned>(c));
                } else {
                    const char32_t v = c - 0x10000;
                    json += Format("\\u%04x\\u%04x", static_cast<unsigned>(0xD800 + (v >> 10)),
                                   static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
                }
        }
    }
    return json + "\"";
}

CtlOutput::CtlOutput(bool json, PacketLogFile* log) : m_json(json), m_log(log) {}

std::int64_t CtlOutput::ElapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count();
}

void CtlOutput::Emit(const std::string& json) {
    if (m_beforeWriting) {
        m_beforeWriting();
    }
    std::string line = json;
    if (!m_port.empty()) {
        if (m_json) {
            line.insert(1, "\"port\":" + JsonString(m_port) + ",");
        } else {
            line = PrefixLines(m_port + ": ", line);
        }
    }
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void CtlOutput::Event(const std::string& json) {
    std::lock_guard lock(m_mutex);
    Emit(Format("{\"time_ms\":%lld,", static_cast<long long>(ElapsedMs())) + json.substr(1));
}

void CtlOutput::TransportFailure(const std::string& text, const std::string&) {
    std::lock_guard lock(m_mutex);
    m_transportFailures.push_back(text);
}

std::vector<std::string> CtlOutput::TakeTransportFailures() {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> failures;
    failures.swap(m_transportFailures);
    return failures;
}

void CtlOutput::Packet(const LoggedPacket& packet) {
    std::lock_guard lock(m_mutex);
    if (!m_json && m_log == nullptr) {
        return;
    }
    const std::vector<std::uint8_t>& bytes = packet.bytes;
    const PacketLogRow row = DescribePacket(packet, m_start);
    if (m_log != nullptr) {
        m_log->Write(row);
    }
    if (!m_json) {
        return;
    }
    std::string words;
    const bool masked = row.hex.find("**") != std::string::npos;
    for (std::size_t at = OFFSET_DATA; !masked && at + 2 <= bytes.size() && at < OFFSET_FIXED_CKS; at += 2) {
        words += (words.empty() ? "" : ",") + std::to_string(ReadWord(bytes.data(), at));
    }
    std::string json = Format("{\"time_ms\":%lld,\"event\":\"packet\",\"direction\":%s",
                              static_cast<long long>(ElapsedMs()), JsonString(row.direction).c_str());
    if (!row.code.empty()) {
        json += ",\"code\":" + JsonString(row.code) + ",\"name\":" + JsonString(row.command);
    }
    if (!row.ret.empty()) {
        json += ",\"ret\":" + JsonString(row.ret);
    }
    json += ",\"words\":[" + words + "],\"hex\":" + JsonString(row.hex);
    if (packet.direction == PacketDirection::Received || !row.result.empty()) {
        json += ",\"result\":" + JsonString(row.result);
    }
    Emit(json + "}");
}

void CtlOutput::Line(const std::string& text) {
    std::lock_guard lock(m_mutex);
    if (m_json) {
        Emit(Format("{\"time_ms\":%lld,\"event\":\"prompt\",\"text\":%s}", static_cast<long long>(ElapsedMs()),
                    JsonString(text).c_str()));
    } else if (!text.empty()) {
        Emit(AsShown(text));
    }
}

void CtlOutput::Result(const std::string& command, int exitCode, const std::string& text) {
    std::unique_lock lock(m_mutex);
    if (m_json) {
        Emit(Format("{\"time_ms\":%lld,\"event\":\"result\",\"command\":%s,\"exit_code\":%d,\"text\":%s}",
                    static_cast<long long>(ElapsedMs()), JsonString(command).c_str(), exitCode,
                    JsonString(text).c_str()));
    } else if (!text.empty()) {
        Emit(AsShown(text));
    }
    lock.unlock();
    if (m_onResult) {
        m_onResult();
    }
}

void CtlOutput::Failure(const std::string& text) {
    std::lock_guard lock(m_mutex);
    if (m_json) {
        Emit(Format("{\"time_ms\":%lld,\"event\":\"error\",\"text\":%s}", static_cast<long long>(ElapsedMs()),
                    JsonString(text).c_str()));
    } else {
        if (m_beforeWriting) {
            m_beforeWriting();
        }
        const std::string port = m_port.empty() ? std::string() : m_port + ": ";
        std::fputs(("quillonctl: " + port + AsShown(text) + "\n").c_str(), stderr);
        std::fflush(stderr);
    }
}
