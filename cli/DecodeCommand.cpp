/*
 * Reads a capture from a file or from standard input, splits it into packets and prints them,
 * either as one JSON event per packet or as descriptive text. RunDecode first sorts its words,
 * then reads the whole input through ReadRunInput, which a stop can cut short. The content becomes
 * captured bytes, taken as they are with --raw or parsed as capture text otherwise, and
 * SplitPackets divides those bytes into packets. The exit code is success only when no packet
 * carries a problem.
 */
#include "cli/DecodeCommand.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <algorithm>

#include "base/StringFormat.h"
#include "cli/CtlOutput.h"
#include "cli/ExitCodes.h"
#include "cli/InterruptWatch.h"
#include "cli/RunFile.h"
#include "decode/CaptureText.h"
#include "decode/DecodedText.h"
#include "decode/PacketStream.h"

namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// Builds one "decoded" event; in the hex string each byte marked hidden shows as "**", so bytes
// 0x01, 0x02 with the second hidden give "01 **".
QJsonObject PacketEvent(const StreamPacket& packet) {
    QJsonObject fields;
    for (const DecodedField& field : packet.fields) {
        fields[Text(field.name)] = Text(field.value);
    }
    std::string hex;
    for (std::size_t i = 0; i < packet.bytes.size(); ++i) {
        hex += (i == 0 ? "" : " ") + (packet.hidden[i] ? std::string("**") : Format("%02X", packet.bytes[i]));
    }
    QJsonObject event{{"event", "decoded"},
                      {"offset", static_cast<qint64>(packet.offset)},
                      {"kind", StreamPartName(packet.part)},
                      {"label", Text(packet.label)},
                      {"problem", Text(packet.problem)},
                      {"fields", fields},
                      {"hex", Text(hex)}};
    // The key is present only when the packet has a code, written as four upper-case hex digits:
    // 0x3A gives "003A".
    if (packet.code) {
        event["code"] = Text(Format("%04X", *packet.code));
    }
    return event;
}

}  // namespace

// --raw may stand anywhere; the first word that is "-" or has no leading dash is the file, and any
// further such word or any other dashed word is refused, so "decode --raw cap.txt" runs and
// "decode a b" ends with kExitUsage.
int RunDecode(std::span<const std::string> words, const InterruptWatch& watch, CtlOutput& output) {
    bool raw = false;
    std::string file;
    for (const std::string& word : words) {
        if (word == "--raw") {
            raw = true;
        } else if (file.empty() && (word == "-" || !word.starts_with("-"))) {
            file = word;
        } else {
            output.Failure("decode takes one FILE (or - for standard input), and --raw\n" + std::string(kDecodeUsage));
            return kExitUsage;
        }
    }
    if (file.empty()) {
        output.Failure("decode needs a FILE, or - for standard input\n" + std::string(kDecodeUsage));
        return kExitUsage;
    }
    std::string content;
    std::string error;
    int errorCode = 0;
    // A stop while reading ends with the watch's own exit code, not a file error.
    switch (ReadRunInput(file, watch.StopFd(), content, error, errorCode)) {
        case ReadOutcome::Read:
            break;
        case ReadOutcome::Stopped:
            return watch.ExitCode();
        case ReadOutcome::Failed:
            output.Failure(error);
            return kExitFile;
    }
    // A view over the read text as unsigned bytes, with no copy; content must outlive it.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
    // Only the text form can be refused; its reason names the input, with "standard input" in
    // place of "-".
    const Result<CapturedBytes> capture = raw ? Result<CapturedBytes>(RawCapture(bytes)) : ReadCaptureText(content);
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
        std::string text = DescribeStream(packets);
        text.pop_back();  // each line is ended as it is printed
        output.Line(text);
    }
    // A packet with any problem makes the run a module failure even though every packet was still
    // printed; an input with no packets counts as sound.
    const bool sound =
        std::all_of(packets.begin(), packets.end(), [](const StreamPacket& packet) { return packet.problem.empty(); });
    return sound ? kExitSuccess : kExitModuleFailure;
}
