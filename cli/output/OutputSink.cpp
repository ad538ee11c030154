/*
 * Turns all of the program's output into text lines or compact JSON lines on the shared channels,
 * under one mutex. Each public method locks m_mutex and goes through Print, PrintError or Emit;
 * text written to standard error first clears the terminal status line and then redraws it. In
 * JSON, a lone verdict, a run's summary or a modules table is kept in m_kept, and per-port
 * summaries go in m_moduleSummaries. Final folds these into the single "result" event and then
 * sets m_final, after which Emit, Print and DrawStatus write nothing.
 */
#include "cli/output/OutputSink.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/StringFormat.h"
#include "cli/DevicePasswords.h"
#include "cli/output/OutputChannel.h"
#include "protocol/PacketFrame.h"
#include "protocol/ResultCodes.h"

namespace {

// The dialog shows "\r\n" as a line break.
std::string AsShown(const std::string& text) {
    // Drops each '\r' that is directly followed by '\n', so "a\r\nb" becomes "a\nb"; a lone '\r',
    // or one at the very end, stays.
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

OutputSink::OutputSink(bool json, OutputChannel& out, OutputChannel& err)
    : m_json(json), m_out(out), m_err(err), m_showsStatus(!json && err.IsTerminal()) {}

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

// Judges only standard output. A false return with Error() 0 was a stop. EPIPE calls the
// closed-reader callback each time. Any other errno is reported on standard error only once.
void OutputSink::Written(bool written) {
    if (written || m_out.Error() == 0) {
        return;  // written, or cut short by a stop
    }
    if (m_out.Error() == EPIPE) {
        if (m_outputClosed) {
            m_outputClosed();
        }
        return;
    }
    if (!m_outFailed) {
        m_outFailed = true;
        m_err.Write("quillonctl: write error on standard output: " + Reason(m_out.Error()) + "\n");
    }
}

void OutputSink::Emit(QJsonObject& event, const OutputContext& context) {
    if (m_final) {
        return;
    }
    // Milliseconds since the sink was built (m_start), not since the previous event.
    event["time_ms"] = static_cast<qint64>(ElapsedMs());
    if (!context.port.empty()) {
        event["port"] = Text(context.port);
    }
    if (context.line > 0) {
        event["line"] = context.line;
    }
    Written(m_out.Write(QJsonDocument(event).toJson(QJsonDocument::Compact).toStdString() + "\n"));
}

void OutputSink::StepAside() {
    if (m_statusShown) {
        // "\r" returns to the start of the row and ESC[K erases to its end, so the status is gone
        // before another line is written there.
        m_err.Write("\r\033[K");
        m_statusShown = false;
    }
}

void OutputSink::DrawStatus() {
    // Drawn only on a terminal in text mode, only when there is status text, and never after
    // Final.
    if (m_showsStatus && !m_status.empty() && !m_final) {
        m_err.Write("\r\033[K" + m_status);
        m_statusShown = true;
    }
}

void OutputSink::Status(const std::string& text) {
    std::lock_guard lock(m_mutex);
    if (!m_showsStatus) {
        return;
    }
    m_status = text;
    StepAside();
    DrawStatus();
}

void OutputSink::Print(const OutputContext& context, const std::string& text) {
    if (m_final || text.empty()) {
        return;
    }
    const std::string prefix = Prefix(context);
    std::string lines;
    std::size_t begin = 0;
    const std::string shown = AsShown(text);
    // Using <= lets text ending in '\n' give a final empty line. "a\n" (size 2) yields "a" (end
    // 1), then begin 2, where find gives npos clamped to 2, and so an empty prefixed line.
    while (begin <= shown.size()) {
        const std::size_t end = std::min(shown.find('\n', begin), shown.size());
        lines += prefix + shown.substr(begin, end - begin) + "\n";
        begin = end + 1;
    }
    StepAside();
    // Words aside go to standard error and their failures are not tracked, so standard output
    // carries only the command's data.
    if (context.wordsAside) {
        m_err.Write(lines);
    } else {
        Written(m_out.Write(lines));
    }
    DrawStatus();
}

std::string OutputSink::WithHint(const std::string& text) const {
    // Only text that ends exactly with the not-authorized result text gets the hint, on a new
    // line, worded by whether a password was given.
    const std::string refused = ResultText(ERR_DEVICE_NOT_AUTHORIZED);
    return text.ends_with(refused) ? text + "\n" + NotAuthorizedHint(m_passwordGiven) : text;
}

void OutputSink::SetPasswordGiven(bool given) {
    std::lock_guard lock(m_mutex);
    m_passwordGiven = given;
}

void OutputSink::PrintError(const OutputContext& context, const std::string& given) {
    const std::string text = WithHint(given);
    // Kept so that Final's result has text when no verdict or summary was kept.
    m_lastError = text;
    // Once standard output has failed, JSON errors are written to standard error as text instead.
    if (m_json && !m_outFailed) {
        QJsonObject event{{"event", "error"}, {"text", Text(text)}};
        Emit(event, context);
    } else {
        StepAside();
        m_err.Write("quillonctl: " + Prefix(context) + AsShown(text) + "\n");
        DrawStatus();
    }
}

void OutputSink::Packet(const OutputContext& context, const LoggedPacket& packet) {
    std::lock_guard lock(m_mutex);
    // With neither JSON nor a log there is nowhere to send a packet, so no row is built.
    if (!m_json && m_log == nullptr) {
        return;
    }
    const PacketLogRow row = DescribePacket(packet, m_start);
    // Several modules share the log: each line says whose packet it is.
    const std::string port = context.port.empty() ? std::string() : context.port + ": ";
    // A write cut short by a stop returns false with Error() 0 and does not mark the log failed. A
    // real failure is reported once, and no further log lines are tried.
    if (m_log != nullptr && !m_logFailed && !m_log->Write(port + FormatLogLine(row) + "\n") && m_log->Error() != 0) {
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
    // A hex field containing "**" is masked, so words stays an empty array rather than carrying
    // the bytes the hex hides.
    const bool masked = row.hex.find("**") != std::string::npos;
    // Words are read two bytes at a time from OFFSET_DATA, below OFFSET_FIXED_CKS, and only while
    // a whole word fits in the packet.
    for (std::size_t at = OFFSET_DATA; !masked && at + 2 <= bytes.size() && at < OFFSET_FIXED_CKS; at += 2) {
        words.append(ReadWord(bytes.data(), at));
    }
    event["words"] = words;
    // A received packet always gets "result"; a sent one only when its row has a result.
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
        OutputContext data = context;
        data.wordsAside = false;  // the data is what standard output is for
        Print(data, hex);
    }
}

void OutputSink::CommandResult(const OutputContext& context, const std::string& command, int exitCode,
                               const std::string& text) {
    std::lock_guard lock(m_mutex);
    if (!m_json) {
        Print(context, WithHint(text));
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

void OutputSink::Notice(const OutputContext& context, QJsonObject event, const std::string& text) {
    std::lock_guard lock(m_mutex);
    if (m_json) {
        event["text"] = Text(text);
        Emit(event, context);
    } else {
        StepAside();
        m_err.Write("quillonctl: " + Prefix(context) + text + "\n");
        DrawStatus();
    }
}

void OutputSink::Summary(const OutputContext& context, const std::string& command, const std::string& text,
                         int commands, int failed) {
    std::lock_guard lock(m_mutex);
    if (context.port.empty()) {
        m_kept = Kept{command, text, commands, failed};
    } else {
        // A later summary for the same port replaces the earlier one.
        m_moduleSummaries[context.port] = Kept{command, text, commands, failed};
    }
}

void OutputSink::Modules(const std::string& command, const std::vector<ModuleResult>& modules, bool worstStands) {
    std::lock_guard lock(m_mutex);
    int failed = 0;
    const ModuleResult* first = nullptr;
    // The port column is at least 24 wide, widened to the longest port; %-*s pads each name on the
    // right to that width.
    int portWidth = 24;
    for (const ModuleResult& module : modules) {
        portWidth = std::max(portWidth, static_cast<int>(module.port.size()));
    }
    std::string table = Format("%-*s  Exit code", portWidth, "Port");
    for (const ModuleResult& module : modules) {
        table += Format("\n%-*s  %d", portWidth, module.port.c_str(), module.exitCode);
        if (module.exitCode != 0) {
            ++failed;
            // With worstStands, a later failure replaces the standing one only with a strictly
            // greater code. For exit codes 0, 3, 5, 5, the third port stands; without it, the
            // second does.
            const bool worse = first == nullptr || (worstStands && module.exitCode > first->exitCode);
            first = worse ? &module : first;
        }
    }
    if (!m_json) {
        Print({}, table);
        return;
    }
    const std::string text =
        first == nullptr
            ? Format("%zu modules, all succeeded", modules.size())
            : Format("%zu modules, %d failed; %s: %s with exit code %d", modules.size(), failed,
                     worstStands ? "the worst" : "the first in --port order", first->port.c_str(), first->exitCode);
    // commands -1 keeps AddCounts from putting counts on the result itself; the per-port counts go
    // into each module entry.
    m_kept = Kept{command, text, -1, 0, modules};
}

void OutputSink::AddCounts(QJsonObject& event, const Kept& kept) {
    if (kept.commands >= 0) {
        event["commands"] = kept.commands;
        event["failed"] = kept.failed;
    }
}

void OutputSink::Final(int exitCode) {
    std::lock_guard lock(m_mutex);
    // Clearing the status first keeps any later DrawStatus from bringing it back once StepAside
    // has erased it.
    m_status.clear();
    StepAside();
    if (m_json) {
        QJsonObject event{{"event", "result"}, {"exit_code", exitCode}};
        if (m_kept) {
            event["command"] = Text(m_kept->command);
            event["text"] = Text(m_kept->text);
            AddCounts(event, *m_kept);
        }
        if (m_kept && !m_kept->modules.empty()) {
            QJsonArray modules;
            for (const ModuleResult& module : m_kept->modules) {
                QJsonObject entry{{"port", Text(module.port)}, {"exit_code", module.exitCode}};
                // A module's entry takes its text and counts from the Summary given for the same
                // port, if there was one.
                if (const auto summary = m_moduleSummaries.find(module.port); summary != m_moduleSummaries.end()) {
                    entry["text"] = Text(summary->second.text);
                    AddCounts(entry, summary->second);
                }
                modules.append(entry);
            }
            event["modules"] = modules;
        } else if (!m_kept) {
            // With nothing kept, the result's text is the last error, or empty when none came.
            event["text"] = Text(m_lastError);
        }
        // Emitted before m_final is set, because Emit drops everything afterwards.
        Emit(event, {});
    }
    // Set in text mode too, so any Print after Final writes nothing.
    m_final = true;
}
