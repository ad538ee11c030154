/*
 * Tests how captured serial packets become log rows, how device passwords are masked in every hex
 * view, how a PacketLogSession collects rows and writes them out as text and CSV, how CSV fields
 * are quoted, how UTF-8 is decoded, and how the log file behaves when a write fails. Packets are
 * built by a local helper whose steady time is a fixed offset from one session start, then passed
 * to DescribePacket, which yields a row of one string per column. The session tests call Begin,
 * then Add, then Clear, watch the OnAdded callback, and attach a PacketLogFile through WriteAlsoTo
 * to see how a failed write is reported.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Utf8.h"
#include "command/PacketLabels.h"
#include "command/PacketText.h"
#include "packetlog/PacketLog.h"
#include "protocol/CommandSet.h"
#include "tests/support/Frames.h"

namespace {

using Steady = std::chrono::steady_clock;
// Taken once, when the program starts; each elapsed column is measured from here, so a packet made
// with elapsedMs 1234 always reads "1234", however long the tests take.
const Steady::time_point kSessionStart = Steady::now();

// The steady time is kSessionStart plus elapsedMs, which keeps the elapsed column exact; the
// wall-clock time is now, and the label defaults to empty, which leaves the result column empty.
LoggedPacket Packet(PacketDirection direction, std::vector<std::uint8_t> bytes, std::int64_t elapsedMs = 0,
                    std::string label = {}) {
    return {std::chrono::system_clock::now(), kSessionStart + std::chrono::milliseconds(elapsedMs), direction,
            std::move(bytes), std::move(label)};
}

// Passes the fixed start, so the rows in these tests never depend on when they run.
PacketLogRow Describe(const LoggedPacket& packet) {
    return DescribePacket(packet, kSessionStart);
}

TEST(PacketLog, RowsOfACommandAndItsResponse) {
    // CommandFrame(CMD_VERIFY, 3) gives LEN 2 with data 03 00; the checksum 0x0106 is the sum of
    // the bytes before it, 0x55 + 0xAA + 0x01 + 0x01 + 0x02 + 0x03, written low byte first as "06
    // 01".
    const PacketLogRow sent = Describe(Packet(PacketDirection::Sent, CommandFrame(CMD_VERIFY, 3), 1234));
    EXPECT_EQ(sent.elapsed, "1234");
    EXPECT_EQ(sent.direction, "sent");
    EXPECT_EQ(sent.code, "0101");
    EXPECT_EQ(sent.command, "Verify");
    // A sent command carries no return code, so the ret and result columns stay empty.
    EXPECT_EQ(sent.ret, "");
    EXPECT_EQ(sent.result, "");
    EXPECT_EQ(sent.hex, "55 AA 01 01 02 00 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 06 01");

    const std::vector<std::uint8_t> response = ResponseFrame(CMD_VERIFY, 1, 0x0121);
    const PacketLogRow received = Describe(
        Packet(PacketDirection::Received, response, 0, LabelReceived(CommandPacketStep(CMD_VERIFY), response)));
    EXPECT_EQ(received.direction, "received");
    EXPECT_EQ(received.ret, "0001");
    EXPECT_EQ(received.result, "Result : Fail / Bad Quality Image / Again... !");

    // The code word needs bytes 2 and 3, and only three bytes came, so the code column stays empty
    // while the hex still shows every byte that arrived.
    const PacketLogRow cut = Describe(Packet(PacketDirection::Received, {0xAA, 0x55, 0x01}));
    EXPECT_EQ(cut.code, "") << "too short to name a command";
    EXPECT_EQ(cut.hex, "AA 55 01");
}

TEST(PacketLog, DevicePasswordsAreMaskedWhereverTheyAreShown) {
    const std::vector<std::uint8_t> password = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n'};
    for (std::uint16_t code : {CMD_SET_DEVICE_PASSWORD, CMD_AUTHORIZE_DEVICE_PASSWORD}) {
        // The fourteen password bytes go into the data area from offset 6, with LEN 14 (0x0E).
        const std::vector<std::uint8_t> frame = MakePacket(PacketKind::Command, code, password);
        const std::string masked = MaskedHex(frame);
        // Each byte takes three characters in the spaced hex, so character 18 is byte 6, and 42
        // characters cover the fourteen data bytes.
        EXPECT_EQ(masked.substr(18, 42), "** ** ** ** ** ** ** ** ** ** ** ** ** ** ") << masked;
        // The letter 'a' is 0x61, so finding no "61" shows that no password byte appears in the
        // clear.
        EXPECT_EQ(masked.find("61"), std::string::npos);
        // The checksum is the header's bytes plus the password's: it is masked with them.
        EXPECT_EQ(masked.substr(60), "00 00 ** **") << masked;
        // The dialog's layout: ten bytes a line, the second line after "\r\n" and seven blanks.
        const std::string dump = MaskedHexDump(frame.data(), 0, 24);
        // The dump gives each byte four characters, so characters 16 to 39 are bytes 4 to 9: LEN
        // 0E 00, then the first four password bytes, masked.
        EXPECT_EQ(dump.substr(16, 24), "0E  00  **  **  **  **  ");
        // Nine characters of line break and indent, then bytes 10 to 19, which makes 9 + 40 = 49
        // characters.
        EXPECT_EQ(dump.substr(40, 49), "\r\n       **  **  **  **  **  **  **  **  **  **  ");
        // Bytes 20 and 21 are padding and are shown; bytes 22 and 23 are the checksum, masked.
        EXPECT_EQ(dump.substr(89), "\r\n       00  00  **  **  ");
        EXPECT_EQ(MaskedHexDump(frame.data(), OFFSET_DATA, 14).find_first_not_of("* \r\n"), std::string::npos);
        EXPECT_EQ(MaskedCommandCks(frame.data()), "****");
    }
    // Another command's bytes in the same places are shown.
    const std::vector<std::uint8_t> other = MakePacket(PacketKind::Command, CMD_VERIFY, password);
    // For Verify the same bytes are left visible, so masking follows the command code and not the
    // content.
    EXPECT_EQ(MaskedHex(other).find('*'), std::string::npos);
    // The first two data bytes, 'a' and 'b', appear as 61 and 62.
    EXPECT_EQ(MaskedHexDump(other.data(), OFFSET_DATA, 2), "61  62  ");
    EXPECT_EQ(MaskedHexDump(other.data(), 0, 24).find('*'), std::string::npos);
    EXPECT_EQ(MaskedCommandCks(other.data()), Hex4(ReadWord(other.data(), OFFSET_FIXED_CKS)));
}

TEST(PacketLog, SessionKeepsRowsFromItsStartAndWritesThemOut) {
    PacketLogSession log;
    std::vector<std::size_t> added;
    // The callback gets the index of each new row, in the order the rows were added.
    log.OnAdded([&](std::size_t index) { added.push_back(index); });
    log.Begin();
    log.Add(CapturePacket(PacketDirection::Sent, CommandFrame(CMD_GET_FW_VERSION)));
    const std::vector<std::uint8_t> response = ResponseFrame(CMD_GET_FW_VERSION, 0, 0x0201);
    log.Add(CapturePacket(PacketDirection::Received, response,
                          LabelReceived(CommandPacketStep(CMD_GET_FW_VERSION), response)));
    ASSERT_EQ(log.Rows().size(), 2u);
    EXPECT_EQ(added, (std::vector<std::size_t>{0, 1}));
    // Elapsed is counted from Begin, so the first packet lands well under a second.
    EXPECT_LT(std::stoll(log.Rows()[0].elapsed), 1000) << "counted from Begin";
    EXPECT_EQ(log.Rows()[1].result, "Result : Success / Firmware Version: 1.2");

    const std::string text = log.AsText();
    // AsText writes one line per row, each ending in '\n': two rows, two newlines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_NE(text.find("| 55 AA 12 01"), std::string::npos) << text;
    const std::string csv = log.AsCsv();
    // rfind with position 0 only matches at the start, so this checks that the CSV begins with the
    // header line.
    EXPECT_EQ(csv.rfind(CsvHeader() + "\n", 0), 0u);
    // The columns follow CsvHeader's order, and the direction, code, command name and ret are all
    // filled in from the response frame.
    EXPECT_NE(csv.find(",received,0112,Get F/W Version,0000,Result : Success / Firmware Version: 1.2,AA 55"),
              std::string::npos)
        << csv;
    // After Clear, the CSV still writes its header line.
    log.Clear();
    EXPECT_TRUE(log.Rows().empty());
    EXPECT_EQ(log.AsCsv(), CsvHeader() + "\n");
}

TEST(PacketLog, CsvQuotesWhatNeedsIt) {
    PacketLogRow row;
    row.time = "2026-12-16 14:00:00.000";
    row.elapsed = "5";
    row.direction = "received";
    row.code = "0121";
    row.command = "Get Device Name";
    row.ret = "0000";
    // A field holding both a comma and double quotes.
    row.result = "Result : Success. / Device ID : \"A,B\"";
    row.hex = "AA 55";
    // The result field is wrapped in quotes and each quote inside it is doubled; the other fields,
    // spaces included, stay bare.
    EXPECT_EQ(FormatCsvLine(row),
              "2026-12-16 14:00:00.000,5,received,0121,Get Device Name,0000,"
              "\"Result : Success. / Device ID : \"\"A,B\"\"\",AA 55");
    EXPECT_EQ(CsvHeader(), "time,elapsed_ms,direction,code,command,ret,result,bytes");
}

TEST(Utf8, CharactersAreDecodedAndBrokenBytesReplaced) {
    struct Case {
        std::string bytes;
        std::u32string characters;
    };
    // A byte sequence that is cut short gives one U+FFFD, while the overlong pair and the encoded
    // surrogate give one U+FFFD for each of their bytes; good characters around a bad byte are
    // kept.
    const Case cases[] = {
        {"abc", U"abc"},
        {"caf\xc3\xa9", U"caf\u00e9"},
        {"\xe2\x82\xac", U"\u20ac"},
        {"\xf0\x9f\x98\x80", U"\U0001F600"},
        {"\xc3", U"\ufffd"},                      // cut short
        {"\xc0\xaf", U"\ufffd\ufffd"},            // overlong
        {"\xed\xa0\x80", U"\ufffd\ufffd\ufffd"},  // a surrogate
        {"a\xff"
         "b",
         U"a\ufffd"
         "b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FromUtf8(c.bytes), c.characters) << c.bytes;
    }
}

}  // namespace

namespace {

// The dialog's --log never holds the program and never fails unheard: a FIFO nobody reads is refused at
// once, and a file that stops taking lines is dropped, its failure told once.
TEST(PacketLogFile, NeverWaitsAndTellsAFailedWriteOnce) {
    // The process id keeps the name apart from another run of the tests.
    const std::string fifo = std::filesystem::temp_directory_path() / ("packet-log-fifo-" + std::to_string(::getpid()));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    PacketLogFile unread;
    // The reason is the one POSIX gives a non-blocking write-only open of a FIFO that has no
    // reader, so Open fails at once instead of waiting.
    const Status refused = unread.Open(fifo);
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.Reason().find("No such device or address"), std::string::npos) << refused.Reason();
    std::filesystem::remove(fifo);

    PacketLogFile full;
    // /dev/full opens normally, but every write to it fails with ENOSPC.
    const Status opened = full.Open("/dev/full");
    ASSERT_TRUE(opened) << opened.Reason();
    PacketLogSession log;
    std::vector<std::string> failures;
    // Each added row also goes to the file, and a failed write is reported through the callback.
    log.WriteAlsoTo(&full, [&](const std::string& reason) { failures.push_back(reason); });
    log.Add(CapturePacket(PacketDirection::Sent, CommandFrame(CMD_GET_FW_VERSION)));
    log.Add(CapturePacket(PacketDirection::Sent, CommandFrame(CMD_GET_FW_VERSION)));
    // Two packets but one failure: after the first failed write the file is closed, as the next
    // line checks, so the second packet is not written.
    EXPECT_EQ(failures, std::vector<std::string>{"No space left on device"});
    EXPECT_FALSE(full.IsOpen());
    EXPECT_EQ(log.Rows().size(), 2u) << "the session keeps every packet";
}

}  // namespace
