#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/Result.h"
#include "command/LoggedPacket.h"

// The packet log: every packet of a session, as it went over the line, in words an operator reads. One
// component for the dialog's log window, the files that --log writes, and quillonctl's output. Whoever
// catches a packet only keeps its bytes and the time; the texts are made later, off the exchange's path.

// What a row of the log shows.
struct PacketLogRow {
    std::string time;       // local wall-clock time, to the millisecond
    std::string elapsed;    // milliseconds since the session began
    std::string direction;  // "sent" or "received"
    std::string code;       // "%04X" of CMD or RCM; empty when the bytes hold no header
    std::string command;    // the command's name
    std::string ret;        // "%04X" of a response's RET low byte; empty for what the host sent
    std::string result;     // what the packet is in its command: a result, a prompt, data, what is wrong
    std::string hex;        // the bytes, a device password's masked
};

PacketLogRow DescribePacket(const LoggedPacket& packet, std::chrono::steady_clock::time_point sessionStart);

// The bytes as "55 AA 01 01 ...", with the fourteen bytes of a device password and the checksum that sums
// them shown as "**".
std::string MaskedHex(const std::vector<std::uint8_t>& bytes);
// Bytes offset to offset + count of a packet in the dialog's ten-to-a-line layout, with the same masking.
std::string MaskedHexDump(const std::uint8_t* packet, std::size_t offset, int count);
// The CKS field of a 24-byte command packet, "%04X", or "****" where it sums a device password.
std::string MaskedCommandCks(const std::uint8_t* packet);

// One line of text per packet, and its CSV form (with a header line of its own).
std::string FormatLogLine(const PacketLogRow& row);
std::string CsvHeader();
std::string FormatCsvLine(const PacketLogRow& row);

// Appends log lines to a file as packets happen. A file that cannot be opened is reported by Open, one that
// cannot be written by Write; nothing here ever waits (a FIFO without a reader is refused, not waited for).
// The log file named so is standard error, as "--log -" and "-v" ask.
inline constexpr const char* kLogToStandardError = "-";

class PacketLogFile {
public:
    PacketLogFile() = default;
    ~PacketLogFile();
    PacketLogFile(const PacketLogFile&) = delete;
    PacketLogFile& operator=(const PacketLogFile&) = delete;

    // Opens path for appending; kLogToStandardError: standard error.
    Status Open(const std::string& path);
    bool IsOpen() const { return m_file != nullptr; }
    // The reason when the line could not be written; the file is then closed.
    Status Write(const PacketLogRow& row);

private:
    std::FILE* m_file = nullptr;
};

// The log of a session as the dialog keeps it: the rows of every packet since it was last cleared, their
// time counted from the last connect, each row also appended to a file when there is one. Used on one
// thread: packets are handed over to it, never added from the exchange's thread.
class PacketLogSession {
public:
    // A connection begins: times count from now.
    void Begin();
    void Add(const LoggedPacket& packet);
    // A row of the session's own between the packets, as a line of text.
    void Note(const std::string& text);
    void Clear();
    const std::vector<PacketLogRow>& Rows() const { return m_rows; }
    const std::vector<LoggedPacket>& Packets() const { return m_packets; }  // one for each row

    std::string AsText() const;  // every row, one line each
    std::string AsCsv() const;   // a header line, then every row

    // Every row is also appended to file; when that fails, the file is dropped and onFailure told why, once.
    void WriteAlsoTo(PacketLogFile* file, std::function<void(const std::string& error)> onFailure = {}) {
        m_file = file;
        m_fileFailed = std::move(onFailure);
    }
    // Told of every row added, with its index.
    void OnAdded(std::function<void(std::size_t index)> listener) { m_added = std::move(listener); }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::vector<LoggedPacket> m_packets;
    std::vector<PacketLogRow> m_rows;
    PacketLogFile* m_file = nullptr;
    std::function<void(const std::string&)> m_fileFailed;
    std::function<void(std::size_t)> m_added;
};
