#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// A raw pseudo-terminal for tests that play the module's end by hand. The test holds the master; the
// code under test opens DevicePath(). A second descriptor on the device end stays open so that the
// master does not hang up between the opens of the code under test.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& DevicePath() const { return m_devicePath; }
    void Write(const std::vector<std::uint8_t>& bytes);
    // Reads exactly count bytes from the master, or fewer if the deadline passes first.
    std::vector<std::uint8_t> Read(std::size_t count, std::chrono::milliseconds timeout);
    // Closes both the master and the spare device descriptor: the line is gone, as when an adapter
    // is pulled.
    void Hangup();

    // The device end's line settings, as any user of the tty sees and leaves them.
    termios DeviceSettings() const;
    void SetDeviceSettings(const termios& settings);
    // Whether the tty is in exclusive mode (TIOCEXCL), which outlives the descriptor that set it.
    bool DeviceIsExclusive() const;
    // Whether, before the deadline, this many bytes wait unread at the device end.
    bool WaitForDeviceInput(std::size_t count, std::chrono::milliseconds timeout);

private:
    int m_master = -1;
    int m_device = -1;
    std::string m_devicePath;
};
