#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The packet log: every packet of a session, as it went over the line, in words an operator reads. One
// component for the dialog's log window, the files that --log writes, and quillonctl's output. Whoever
// catches a packet only keeps its bytes and the time; the texts are made later, off the exchange's path.

enum class PacketDirection { Sent, Received };

struct LoggedPacket {
    std::chrono::system_clock::time_point at;
    std::int64_t elapsedMs = 0;  // since the session began
    PacketDirection direction = PacketDirection::Sent;
    std::vector<std::uint8_t> bytes;
};

// What a row of the log shows.
struct PacketLogRow {
    std::string time;       // local wall-clock time, to the millisecond
    std::string elapsed;    // milliseconds since the session began
    std::string direction;  // "sent" or "received"
    std::string code;       // "%04X" of CMD or RCM; empty when the bytes hold no header
    std::string command;    // the command's name
    std::string ret;        // "%04X" of a response's RET low byte; empty for what the host sent
    std::string result;     // what the host makes of a response, on one line
    std::string hex;        // the bytes, a device password's masked
};

PacketLogRow DescribePacket(const LoggedPacket& packet);

// The bytes as "55 AA 01 01 ...", with the fourteen bytes of a device password shown as "**".
std::string MaskedHex(const std::vector<std::uint8_t>& bytes);
// Bytes offset to offset + count of a packet in the dialog's ten-to-a-line layout, with the same masking.
std::string MaskedHexDump(const std::uint8_t* packet, std::size_t offset, int count);

// One line of text per packet, and its CSV form (with a header line of its own).
std::string FormatLogLine(const PacketLogRow& row);
std::string CsvHeader();
std::string FormatCsvLine(const PacketLogRow& row);

// Appends log lines to a file as packets happen. A file that cannot be opened is reported by Open.
class PacketLogFile {
public:
    PacketLogFile() = default;
    ~PacketLogFile();
    PacketLogFile(const PacketLogFile&) = delete;
    PacketLogFile& operator=(const PacketLogFile&) = delete;

    // Opens path for appending; false (with the reason in error) when it cannot be.
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const { return m_file != nullptr; }
    void Write(const PacketLogRow& row);

private:
    std::FILE* m_file = nullptr;
};
