/*
 * Turns captured packets into log rows and writes them as text lines, as CSV or to a file.
 * DescribePacket derives a row's columns from the bytes and times, masking device password bytes
 * through IsPasswordByte, and FormatLogLine and FormatCsvLine render a row. PacketLogSession keeps
 * packets and rows in step, appends each new row to its PacketLogFile when one is set, and tells
 * its listener the row's index.
 */
#include "packetlog/PacketLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/StringFormat.h"
#include "command/PacketText.h"
#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"

namespace {

// Where a device password lies in a packet, if it holds one. The checksum goes with it: less the fixed
// header it is the sum of the password's bytes.
bool IsPasswordByte(const std::vector<std::uint8_t>& bytes, std::size_t index) {
    // Only a command packet long enough to hold the whole password is checked.
    if (bytes.size() < OFFSET_DATA + DEVICE_PASSWORD_SIZE || ReadWord(bytes.data(), OFFSET_PREFIX) != PREFIX_COMMAND) {
        return false;
    }
    const std::uint16_t code = ReadWord(bytes.data(), OFFSET_CODE);
    if (code != CMD_SET_DEVICE_PASSWORD && code != CMD_AUTHORIZE_DEVICE_PASSWORD) {
        return false;
    }
    // Masked are the password's bytes from OFFSET_DATA and the fixed packet's checksum.
    return (index >= OFFSET_DATA && index < OFFSET_DATA + DEVICE_PASSWORD_SIZE) ||
           (index >= OFFSET_FIXED_CKS && index < OFFSET_FIXED_CKS + CHECKSUM_SIZE);
}

std::string WallClock(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    // to_time_t keeps whole seconds, so the milliseconds are the epoch count modulo 1000: an
    // instant 1234 ms into a minute ends ":01.234".
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return Format("%s.%03lld", text, static_cast<long long>(millis));
}

std::string CsvField(const std::string& text) {
    // Quoted only when the text holds a comma, quote, CR or LF, with inner quotes doubled: ab"c
    // becomes "ab""c".
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

}  // namespace

std::string MaskedHex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) {
            text += ' ';
        }
        if (IsPasswordByte(bytes, i)) {
            text += "**";
        } else {
            AppendHexByte(text, bytes[i]);
        }
    }
    return text;
}

std::string MaskedHexDump(const std::uint8_t* packet, std::size_t offset, int count) {
    const std::size_t size = offset + static_cast<std::size_t>(std::max(count, 0));
    // IsPasswordByte takes a vector, so the shown range is copied, extended to at least
    // DATA_HEADER_SIZE bytes.
    const std::vector<std::uint8_t> copy(packet, packet + std::max(size, DATA_HEADER_SIZE));
    std::string dump = HexDump(packet + offset, count);
    for (std::size_t i = offset; i < size; ++i) {
        if (IsPasswordByte(copy, i)) {
            // Each byte takes four characters, and each later line nine more in front.
            const std::size_t shown = i - offset;
            // For shown = 12, the third byte of the second line, the digits start at 12 * 4 + 1 *
            // 9 = 57.
            dump.replace(shown * 4 + (shown / 10) * 9, 2, "**");
        }
    }
    return dump;
}

std::string MaskedCommandCks(const std::uint8_t* packet) {
    // Copies the whole fixed packet so IsPasswordByte can read its prefix and code.
    const std::vector<std::uint8_t> copy(packet, packet + FIXED_PACKET_SIZE);
    return IsPasswordByte(copy, OFFSET_FIXED_CKS) ? std::string("****") : Hex4(ReadWord(packet, OFFSET_FIXED_CKS));
}

PacketLogRow DescribePacket(const LoggedPacket& packet, std::chrono::steady_clock::time_point sessionStart) {
    PacketLogRow row;
    row.time = WallClock(packet.at);
    row.elapsed =
        Format("%lld", static_cast<long long>(
                           std::chrono::duration_cast<std::chrono::milliseconds>(packet.when - sessionStart).count()));
    row.direction = packet.direction == PacketDirection::Sent       ? "sent"
                    : packet.direction == PacketDirection::Received ? "received"
                                                                    : "note";
    row.hex = MaskedHex(packet.bytes);
    row.result = packet.label;
    // Too short for a header: code, command and ret stay empty.
    if (packet.bytes.size() < DATA_HEADER_SIZE) {
        return row;
    }
    const std::uint16_t code = ReadWord(packet.bytes.data(), OFFSET_CODE);
    row.code = Hex4(code);
    row.command = CommandName(code);
    if (packet.direction == PacketDirection::Received && packet.bytes.size() > OFFSET_DATA) {
        // RET is the first data byte of a received packet.
        row.ret = Hex4(packet.bytes[OFFSET_DATA]);
    }
    return row;
}

std::string FormatLogLine(const PacketLogRow& row) {
    const std::string ret = row.ret.empty() ? "" : "RET " + row.ret;
    // Fixed-width columns keep the lines aligned; ret is blank unless the packet was received.
    std::string line = Format("%s %8s ms  %-8s %-4s %-28s %-8s", row.time.c_str(), row.elapsed.c_str(),
                              row.direction.c_str(), row.code.c_str(), row.command.c_str(), ret.c_str());
    if (!row.result.empty()) {
        line += "  " + row.result;
    }
    return line + "  | " + row.hex;
}

std::string CsvHeader() {
    return "time,elapsed_ms,direction,code,command,ret,result,bytes";
}

std::string FormatCsvLine(const PacketLogRow& row) {
    // Elapsed, direction, code, ret and hex hold only a number, a fixed word, hex digits, spaces
    // and "*", so only the other three can need quoting.
    return CsvField(row.time) + "," + row.elapsed + "," + row.direction + "," + row.code + "," + CsvField(row.command) +
           "," + row.ret + "," + CsvField(row.result) + "," + row.hex;
}

PacketLogFile::~PacketLogFile() {
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
}

Status PacketLogFile::Open(const std::string& path) {
    // Non-blocking: a FIFO with no reader fails at once (ENXIO) rather than holding the program.
    const int fd = path == kLogToStandardError
                       ? ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)
                       : ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        return Failure{path + ": " + std::strerror(error), error};
    }
    m_file = ::fdopen(fd, "a");
    // On failure the descriptor is not yet owned by a FILE, so it is closed here.
    if (m_file == nullptr) {
        const int error = errno;
        ::close(fd);
        return Failure{path + ": " + std::strerror(error), error};
    }
    return {};
}

Status PacketLogFile::Write(const PacketLogRow& row) {
    if (m_file == nullptr) {
        return {};
    }
    // Each line is flushed at once; after a failure the file is closed, and later calls do nothing
    // and return success.
    if (std::fputs((FormatLogLine(row) + "\n").c_str(), m_file) < 0 || std::fflush(m_file) != 0) {
        const int error = errno;
        std::fclose(m_file);
        m_file = nullptr;
        return Failure{std::strerror(error), error};
    }
    return {};
}

void PacketLogSession::Begin() {
    // Rows made before keep their elapsed times.
    m_start = std::chrono::steady_clock::now();
}

void PacketLogSession::Note(const std::string& text) {
    Add(CapturePacket(PacketDirection::Note, {}, text));
}

void PacketLogSession::Add(const LoggedPacket& packet) {
    m_packets.push_back(packet);
    // Pushed together, so row i describes packet i.
    m_rows.push_back(DescribePacket(packet, m_start));
    if (m_file != nullptr) {
        if (Status written = m_file->Write(m_rows.back()); !written) {
            // Dropping the pointer means the failure is reported only once; the file has already
            // closed itself in Write.
            m_file = nullptr;
            if (m_fileFailed) {
                m_fileFailed(written.Reason());
            }
        }
    }
    if (m_added) {
        m_added(m_rows.size() - 1);
    }
}

void PacketLogSession::Clear() {
    // The file, the listeners and the start time stay.
    m_packets.clear();
    m_rows.clear();
}

std::string PacketLogSession::AsText() const {
    std::string text;
    for (const PacketLogRow& row : m_rows) {
        text += FormatLogLine(row) + "\n";
    }
    return text;
}

std::string PacketLogSession::AsCsv() const {
    std::string csv = CsvHeader() + "\n";
    for (const PacketLogRow& row : m_rows) {
        csv += FormatCsvLine(row) + "\n";
    }
    return csv;
}
