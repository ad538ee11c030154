#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

// A TCP relay of the tests' own on 127.0.0.1, between the host and a bridge, that spoils what goes to the
// host as a network or a failing bridge would: it splits it into pieces and delays each, or stops passing
// it on (keeping the connection, or closing it). Without a bridge behind it, it is a peer that accepts and
// answers nothing but its greeting. One connection at a time; what the host sends passes on unchanged.
class FaultProxy {
public:
    struct Plan {
        std::size_t pieceSize = 0;              // towards the host in pieces of this many bytes; 0: as they come
        std::chrono::milliseconds pieceGap{0};  // before each piece
        std::optional<std::size_t> closeAfter;  // this many bytes reach the host, then both connections close
        std::optional<std::size_t> holdAfter;   // this many reach the host, then nothing more; nothing closes
        std::vector<std::uint8_t> greeting;     // sent to the host first, when there is no bridge behind
    };

    // bridgePort 0: no bridge behind.
    FaultProxy(std::uint16_t bridgePort, Plan plan);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    std::uint16_t Port() const { return m_port; }
    std::string Url(const char* scheme) const;
    // Bytes that reached the host so far.
    std::size_t Passed() const { return m_passed.load(); }

private:
    void Serve();
    void Relay(int host, int bridge);

    std::uint16_t m_bridgePort;
    Plan m_plan;
    int m_listener = -1;
    int m_stop = -1;
    std::uint16_t m_port = 0;
    std::atomic<std::size_t> m_passed{0};
    std::thread m_thread;
};
