/*
 * Routes all program output through one mutex. The public methods lock m_mutex and call the
 * private Emit, Print, PrintError and Written, which expect it held. In JSON mode each item
 * becomes a compact one-line object stamped with the milliseconds since construction and with its
 * port and run-file line; in text mode lines carry the same context as a prefix. A lone command's
 * verdict or a Summary is kept until Final, which emits the result event and sets m_final so that
 * Emit and Print drop everything after it. Write failures on standard output are reported once on
 * standard error, except EPIPE, which goes to the OnOutputClosed callback.
 */
#include "cli/OutputSink.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cerrno>
#include <system_error>

#include "cli/OutputChannel.h"
#include "protocol/PacketFrame.h"

namespace {

// The dialog shows "\r\n" as a line break.
std::string AsShown(const std::string& text) {
    // Only a '\r' directly before '\n' is dropped: "a\r\nb\r" becomes "a\nb\r".
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            shown += text[i];
        }
    }
    return shown;
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

std::string Prefix(const OutputContext& context) {
    std::string prefix = context.port;
    if (context.line > 0) {
        prefix += (prefix.empty() ? "" : " ") + std::string("line ") + std::to_string(context.line);
    }
    return prefix.empty() ? prefix : prefix + ": ";
}

std::string Reason(int error) {
    return std::generic_category().message(error);
}

}  // namespace

OutputSink::OutputSink(bool json, OutputChannel& out, OutputChannel& err) : m_json(json), m_out(out), m_err(err) {}

OutputSink::~OutputSink() = default;

void OutputSink::SetLog(OutputChannel* log) {
    std::lock_guard lock(m_mutex);
    m_log = log;
}

void OutputSink::OnOutputClosed(std::function<void()> closed) {
    std::lock_guard lock(m_mutex);
    m_outputClosed = std::move(closed);
}

std::int64_t OutputSink::ElapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count();
}

bool OutputSink::Failed() const {
    std::lock_guard lock(m_mutex);
    return m_outFailed || m_logFailed;
}

void OutputSink::Written(bool written) {
    // A false write with no error code is taken as a stop cutting it short, not as a failure.
    if (written || m_out.Error() == 0) {
        return;  // written, or cut short by a stop
    }
    if (m_out.Error() == EPIPE) {
        // The callback runs under m_mutex and may be unset when OnOutputClosed was never called.
        if (m_outputClosed) {
            m_outputClosed();
        }
        return;
    }
    // The failure is said only once; Failed reports it afterwards.
    if (!m_outFailed) {
        m_outFailed = true;
        m_err.Write("quillonctl: write error on standard output: " + Reason(m_out.Error()) + "\n");
    }
}

void OutputSink::Emit(QJsonObject& event, const OutputContext& context) {
    if (m_final) {
        return;
    }
    event["time_ms"] = static_cast<qint64>(ElapsedMs());
    if (!context.port.empty()) {
        event["port"] = Text(context.port);
    }
    if (context.line > 0) {
        event["line"] = context.line;
    }
    Written(m_out.Write(QJsonDocument(event).toJson(QJsonDocument::Compact).toStdString() + "\n"));
}

void OutputSink::Print(const OutputContext& context, const std::string& text) {
    if (m_final || text.empty()) {
        return;
    }
    const std::string prefix = Prefix(context);
    std::string lines;
    std::size_t begin = 0;
    const std::string shown = AsShown(text);
    // The test is <= so that the last piece is printed even when empty: with prefix "P: ", "a\nb"
    // gives "P: a\nP: b\n" and "a\n" gives "P: a\nP: \n".
    while (begin <= shown.size()) {
        const std::size_t end = std::min(shown.find('\n', begin), shown.size());
        lines += prefix + shown.substr(begin, end - begin) + "\n";
        begin = end + 1;
    }
    Written(m_out.Write(lines));
}

void OutputSink::PrintError(const OutputContext& context, const std::string& text) {
    // Kept so that Final has text when no verdict or summary was kept; once standard output has
    // failed, JSON errors go to standard error instead.
    m_lastError = text;
    if (m_json && !m_outFailed) {
        QJsonObject event{{"event", "error"}, {"text", Text(text)}};
        Emit(event, context);
    } else {
        m_err.Write("quillonctl: " + Prefix(context) + AsShown(text) + "\n");
    }
}

void OutputSink::Packet(const OutputContext& context, const LoggedPacket& packet) {
    std::lock_guard lock(m_mutex);
    // Without JSON or a log there is nothing to do, and DescribePacket is skipped.
    if (!m_json && m_log == nullptr) {
        return;
    }
    const PacketLogRow row = DescribePacket(packet, m_start);
    // A false write with no error code is not counted as a log failure; after one failure the log
    // is no longer written to, and that failure is reported once through PrintError.
    if (m_log != nullptr && !m_logFailed && !m_log->Write(FormatLogLine(row) + "\n") && m_log->Error() != 0) {
        m_logFailed = true;
        PrintError(context, "cannot write the packet log " + m_log->Name() + ": " + Reason(m_log->Error()));
    }
    if (!m_json) {
        return;
    }
    QJsonObject event{{"event", "packet"}, {"direction", Text(row.direction)}, {"hex", Text(row.hex)}};
    if (!row.code.empty()) {
        event["code"] = Text(row.code);
        event["name"] = Text(row.command);
    }
    if (!row.ret.empty()) {
        event["ret"] = Text(row.ret);
    }
    QJsonArray words;
    const std::vector<std::uint8_t>& bytes = packet.bytes;
    // When the hex contains "**", the words array is sent empty.
    const bool masked = row.hex.find("**") != std::string::npos;
    // Reads two-byte words from OFFSET_DATA, stopping before OFFSET_FIXED_CKS or at the end of the
    // bytes.
    for (std::size_t at = OFFSET_DATA; !masked && at + 2 <= bytes.size() && at < OFFSET_FIXED_CKS; at += 2) {
        words.append(ReadWord(bytes.data(), at));
    }
    event["words"] = words;
    // A received packet always carries "result", even when it is empty.
    if (packet.direction == PacketDirection::Received || !row.result.empty()) {
        event["result"] = Text(row.result);
    }
    Emit(event, context);
}

void OutputSink::Prompt(const OutputContext& context, const std::string& text) {
    std::lock_guard lock(m_mutex);
    if (m_json) {
        QJsonObject event{{"event", "prompt"}, {"text", Text(text)}};
        Emit(event, context);
    } else {
        Print(context, text);
    }
}

void OutputSink::TemplateHex(const OutputContext& context, const std::string& hex) {
    std::lock_guard lock(m_mutex);
    if (m_json) {
        QJsonObject event{{"event", "template"}, {"hex", Text(hex)}};
        Emit(event, context);
    } else {
        Print(context, hex);
    }
}

void OutputSink::CommandResult(const OutputContext& context, const std::string& command, int exitCode,
                               const std::string& text) {
    std::lock_guard lock(m_mutex);
    if (!m_json) {
        Print(context, text);
    } else if (context.Empty()) {
        m_kept = Kept{command, text};
    } else {
        QJsonObject event{
            {"event", "command_result"}, {"command", Text(command)}, {"exit_code", exitCode}, {"text", Text(text)}};
        Emit(event, context);
    }
}

void OutputSink::Error(const OutputContext& context, const std::string& text) {
    std::lock_guard lock(m_mutex);
    PrintError(context, text);
}

void OutputSink::Event(const OutputContext& context, QJsonObject event) {
    std::lock_guard lock(m_mutex);
    if (m_json) {
        Emit(event, context);
    }
}

void OutputSink::Summary(const std::string& command, const std::string& text, int commands, int failed) {
    std::lock_guard lock(m_mutex);
    m_kept = Kept{command, text, commands, failed};
}

void OutputSink::Final(int exitCode) {
    std::lock_guard lock(m_mutex);
    if (m_json) {
        QJsonObject event{{"event", "result"}, {"exit_code", exitCode}};
        if (m_kept) {
            event["command"] = Text(m_kept->command);
            event["text"] = Text(m_kept->text);
            // commands is -1 for a lone verdict, so only a summary adds the counts.
            if (m_kept->commands >= 0) {
                event["commands"] = m_kept->commands;
                event["failed"] = m_kept->failed;
            }
        } else {
            event["text"] = Text(m_lastError);
        }
        // An empty context, so the result event carries no port or line.
        Emit(event, {});
    }
    // Set in text mode too, so any later Print or Emit does nothing.
    m_final = true;
}
