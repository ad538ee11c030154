/*
 * Implements quillonctl decode. It reads one capture from a file, or from standard input for -,
 * and takes it either as capture text or, with --raw, as the bytes themselves. It splits the
 * capture into packets and prints them, as one JSON event per packet or as the text DescribeStream
 * gives. DecodeRows serves both the parser and the help text, so help lists exactly the option the
 * parser accepts. The exit code tells whether any packet carried a problem.
 */
#include "cli/commands/DecodeCommand.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <algorithm>

#include "base/OptionTable.h"
#include "base/StringFormat.h"
#include "cli/ExitCodes.h"
#include "cli/InterruptWatch.h"
#include "cli/commands/RunFile.h"
#include "cli/commands/Subcommand.h"
#include "cli/commands/Subcommands.h"
#include "cli/output/PortOutput.h"
#include "decode/CaptureText.h"
#include "decode/DecodedText.h"
#include "decode/PacketStream.h"

namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// Field names become JSON keys, so a later field with the same name overwrites an earlier one.
QJsonObject PacketEvent(const StreamPacket& packet) {
    QJsonObject fields;
    for (const DecodedField& field : packet.fields) {
        fields[Text(field.name)] = Text(field.value);
    }
    std::string hex;
    // Each byte is written as two hex digits, separated by single spaces. A byte marked in hidden
    // prints as "**" instead of its value, so hidden is read at every index of bytes.
    for (std::size_t i = 0; i < packet.bytes.size(); ++i) {
        if (i != 0) {
            hex += ' ';
        }
        if (packet.hidden[i]) {
            hex += "**";
        } else {
            AppendHexByte(hex, packet.bytes[i]);
        }
    }
    QJsonObject event{{"event", "decoded"},
                      {"offset", static_cast<qint64>(packet.offset)},
                      {"kind", StreamPartName(packet.part)},
                      {"label", Text(packet.label)},
                      {"problem", Text(packet.problem)},
                      {"fields", fields},
                      {"hex", Text(hex)}};
    // The code appears only when the packet has one, as four uppercase hex digits: 0x112 gives
    // "0112".
    if (packet.code) {
        event["code"] = Text(Format("%04X", *packet.code));
    }
    return event;
}

// The flag's callback captures raw by reference, so the bool must outlive the parse that uses
// these rows.
std::vector<OptionRow> DecodeRows(bool& raw) {
    return {{.name = "--raw",
             .help = "the file's bytes as they are, not text that shows them",
             .type = FlagOption{[&raw] { raw = true; }}}};
}

}  // namespace

int RunDecodeCommand(const Invocation& invocation) {
    PortOutput& output = invocation.output;
    bool raw = false;
    // words[0] is "decode" itself, so parsing starts at the next word.
    const Result<std::vector<std::string>> files = OptionTable(DecodeRows(raw)).ParseAll(invocation.words.subspan(1));
    // Three cases are folded into one usage failure: an option error (its own reason is shown), a
    // count of files other than one, or an empty name.
    if (!files || files->size() != 1 || files->front().empty()) {
        output.Failure((files ? std::string("decode needs one FILE, or - for standard input") : files.Reason()) + "\n" +
                       UsageLine("decode"));
        return kExitUsage;
    }
    const std::string& file = files->front();
    // ReadRunInput is given the watch's stop descriptor so that a signal can end the read. An
    // empty optional means the read was stopped, and the watch decides the exit code.
    const Result<std::optional<std::string>> content = ReadRunInput(file, invocation.watch.StopFd());
    if (!content) {
        output.Failure(content.Reason());
        // Running out of file descriptors is reported as a line failure; any other read error is a
        // file error.
        return OutOfDescriptors(content.OsError()) ? kExitLine : kExitFile;
    }
    if (!*content) {
        return invocation.watch.ExitCode();
    }
    const std::string& text = **content;
    // A view of the string's bytes, without a copy, so text must stay alive while bytes is used.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    // The raw path never fails; only the capture-text parser can refuse the input.
    const Result<CapturedBytes> capture = raw ? Result<CapturedBytes>(RawCapture(bytes)) : ReadCaptureText(text);
    if (!capture) {
        output.Failure((file == "-" ? std::string("standard input") : file) + ", " + capture.Reason() +
                       " (--raw takes the bytes as they are)");
        return kExitUsage;
    }
    const std::vector<StreamPacket> packets = SplitPackets(*capture);
    if (output.Json()) {
        for (const StreamPacket& packet : packets) {
            output.Event(PacketEvent(packet));
        }
    } else {
        std::string described = DescribeStream(packets);
        described.pop_back();  // each line is ended as it is printed
        output.Line(described);
    }
    // Success needs every packet to have an empty problem. A capture with no packets passes
    // vacuously and also exits with success.
    const bool sound =
        std::all_of(packets.begin(), packets.end(), [](const StreamPacket& packet) { return packet.problem.empty(); });
    return sound ? kExitSuccess : kExitModuleFailure;
}

std::string DecodeOptionsHelp() {
    // Help never parses, so the callback never runs; the throwaway bool only satisfies the
    // reference.
    bool unused = false;
    return OptionTable(DecodeRows(unused)).Help();
}
