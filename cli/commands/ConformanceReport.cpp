/*
 * Turns a finished conformance report into three outward forms: an aligned text table with a
 * one-line summary, one JSON object per check, and a JUnit XML file. Each form walks
 * ConformanceChecks() and looks up each check's outcome through report.Of, so checks always appear
 * in table order. The per-command latency figures in report.latency are attached only to the
 * TimingLatency check's JSON event. The XML is built in a QSaveFile and replaces the target only
 * once committed.
 */
#include "cli/commands/ConformanceReport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSaveFile>
#include <QString>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cstring>

#include "base/StringFormat.h"
#include "command/PacketText.h"

namespace {

// The verdict column's heading; its length also sets that column's width, and every verdict name
// is padded to it.
constexpr const char* kResultHeading = "RESULT";

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// The conditional keeps the unsigned subtraction from wrapping, so text already at or past width
// comes back unchanged and never truncated; "ab" at width 5 gives "ab   ".
std::string Padded(const std::string& text, std::size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// Joins with a newline between lines and none after the last; an empty vector gives "".
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

// The array is read as min, median, max at indices 0, 1, 2.
QJsonObject Spread(const std::array<double, 3>& figures) {
    return {{"min", figures[0]}, {"median", figures[1]}, {"max", figures[2]}};
}

// Converts milliseconds to seconds with three decimals, as JUnit time attributes expect: 1534 ms
// gives "1.534".
QString Seconds(std::chrono::milliseconds duration) {
    return QString::number(static_cast<double>(duration.count()) / 1000.0, 'f', 3);
}

}  // namespace

// The name column is as wide as the longest check name, or "CHECK" if that is longer.
std::string ReportTable(const ConformanceReport& report) {
    std::size_t width = std::strlen("CHECK");
    for (const ConformanceCheck& check : ConformanceChecks()) {
        width = std::max(width, std::strlen(check.name));
    }
    const std::size_t resultWidth = std::strlen(kResultHeading);
    // The indent for the second and later evidence lines is the name column, two spaces, the
    // verdict column and two spaces, so they line up under the first. With a longest name of 20 it
    // is 20+2+6+2 = 30 spaces.
    const std::string under(width + 2 + resultWidth + 2, ' ');
    std::string table = Padded("CHECK", width) + "  " + kResultHeading + "  EVIDENCE\n";
    for (const ConformanceCheck& check : ConformanceChecks()) {
        const CheckOutcome& outcome = report.Of(check.id);
        table += Padded(check.name, width) + "  " + Padded(VerdictName(outcome.verdict), resultWidth);
        // The first evidence line follows the verdict on the same row; each later one starts a new
        // line behind the indent. A check with no evidence ends right after its padded verdict.
        for (std::size_t line = 0; line < outcome.evidence.size(); ++line) {
            table += (line == 0 ? "  " : "\n" + under) + outcome.evidence[line];
        }
        table += "\n";
    }
    return table;
}

std::string ReportSummary(const ConformanceReport& report) {
    // The total is the fixed kCheckCount, not the sum of the four verdict counts.
    return Format("%zu checks: %d PASS, %d FAIL, %d WARN, %d SKIP", kCheckCount, report.Count(Verdict::Pass),
                  report.Count(Verdict::Fail), report.Count(Verdict::Warn), report.Count(Verdict::Skip)) +
           (report.stopped ? " (the run was stopped)" : "");
}

QJsonObject CheckEvent(const ConformanceCheck& check, const ConformanceReport& report) {
    const CheckOutcome& outcome = report.Of(check.id);
    QJsonArray evidence;
    for (const std::string& line : outcome.evidence) {
        evidence.append(Text(line));
    }
    QJsonObject event{{"event", "check"},
                      {"check", check.name},
                      {"group", check.group},
                      {"result", VerdictName(outcome.verdict)},
                      {"judges", check.judges},
                      {"evidence", evidence},
                      {"duration_ms", static_cast<qint64>(outcome.duration.count())}};
    // Only the latency check carries the figures: one object per measured command, its code as
    // four hex digits, its run count, and the min, median and max of its first-byte and last-byte
    // times.
    if (check.id == CheckId::TimingLatency) {
        QJsonArray figures;
        for (const LatencyFigures& command : report.latency) {
            figures.append(QJsonObject{{"command", Text(command.command)},
                                       {"code", Text(Hex4(command.code))},
                                       {"runs", command.runs},
                                       {"first_byte_ms", Spread(command.first)},
                                       {"last_byte_ms", Spread(command.last)}});
        }
        event["figures"] = figures;
    }
    return event;
}

Status WriteJUnit(const std::string& path, const ConformanceReport& report, const JUnitContext& context) {
    // Written aside and put in place at the end: a CI system never reads half a report.
    QSaveFile file(Text(path));
    if (!file.open(QIODevice::WriteOnly)) {
        return Failure{file.errorString().toStdString()};
    }
    // The summed duration of all outcomes is written as the time of both the testsuites and the
    // testsuite element.
    std::chrono::milliseconds total{0};
    for (const CheckOutcome& outcome : report.outcomes) {
        total += outcome.duration;
    }
    const auto count = [&](Verdict verdict) { return QString::number(report.Count(verdict)); };
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    // The whole and its one suite carry the same counts.
    const auto startSuite = [&](const char* element, const char* name) {
        xml.writeStartElement(element);
        xml.writeAttribute("name", name);
        xml.writeAttribute("tests", QString::number(kCheckCount));
        xml.writeAttribute("failures", count(Verdict::Fail));
        // No verdict is mapped to a JUnit error, so errors is always zero.
        xml.writeAttribute("errors", "0");
        xml.writeAttribute("skipped", count(Verdict::Skip));
        xml.writeAttribute("time", Seconds(total));
    };
    startSuite("testsuites", "quillonctl conformance");
    startSuite("testsuite", "conformance");
    xml.writeStartElement("properties");
    // The port and baud the run used, taken from context, are recorded as suite properties.
    for (const auto& [name, value] : {std::pair{"port", Text(context.port)}, {"baud", QString::number(context.baud)}}) {
        xml.writeStartElement("property");
        xml.writeAttribute("name", name);
        xml.writeAttribute("value", value);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    for (const ConformanceCheck& check : ConformanceChecks()) {
        const CheckOutcome& outcome = report.Of(check.id);
        // The first evidence line becomes the message of a failure or skip; it is empty when the
        // check has no evidence.
        const QString first = outcome.evidence.empty() ? QString() : Text(outcome.evidence.front());
        xml.writeStartElement("testcase");
        xml.writeAttribute("classname", QString("conformance.") + check.group);
        xml.writeAttribute("name", check.name);
        xml.writeAttribute("time", Seconds(outcome.duration));
        // Fail gets a failure element carrying the whole evidence, and Skip gets a skipped element
        // with only its message. Pass and Warn get neither, so CI counts them as passed.
        if (outcome.verdict == Verdict::Fail) {
            xml.writeStartElement("failure");
            xml.writeAttribute("message", first);
            xml.writeAttribute("type", "FAIL");
            xml.writeCharacters(Text(Lines(outcome.evidence)));
            xml.writeEndElement();
        } else if (outcome.verdict == Verdict::Skip) {
            xml.writeStartElement("skipped");
            xml.writeAttribute("message", first);
            xml.writeEndElement();
        }
        // A warning passes in CI's eyes; it is said here, with what the check judges and what it found.
        xml.writeTextElement("system-out", QString(VerdictName(outcome.verdict)) + ": " + check.judges + "\n" +
                                               Text(Lines(outcome.evidence)));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    // commit is called only when the writer reports no error. A QSaveFile left uncommitted is
    // discarded, so the target file keeps its earlier content.
    if (xml.hasError() || !file.commit()) {
        return Failure{file.errorString().toStdString()};
    }
    return {};
}
