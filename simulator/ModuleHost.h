#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "simulator/ModuleEngine.h"
#include "simulator/SimulatedLine.h"

namespace sim {

// Serves a ModuleEngine on the master side of a new pseudo-terminal (or on a device it is given), in a
// thread of its own. The host tool opens DevicePath() as its serial port. The line between them keeps
// time as `line` says.
class ModuleHost {
public:
    explicit ModuleHost(const ModuleConfig& config = {}, LineConfig line = {});
    ~ModuleHost();

    ModuleHost(const ModuleHost&) = delete;
    ModuleHost& operator=(const ModuleHost&) = delete;

    // Creates the pseudo-terminal (or opens devicePath) and starts serving. On failure, error says why.
    bool Start(std::string* error = nullptr, const std::string& devicePath = {});
    void Stop();
    // Before Start: the pseudo-terminal is also named by a link at linkPath, which DevicePath() gives and
    // which goes as the line closes. A closed pty's number may be taken by the next pty anyone opens, so a
    // test that opens a module's port after the module went names it by such a link.
    void LinkAs(std::string linkPath) { m_linkPath = std::move(linkPath); }

    const std::string& DevicePath() const { return m_devicePath; }

    // Runs f on the engine under the host's lock, then lets the engine act on any change at once.
    template <typename F>
    auto WithEngine(F&& f) {
        std::unique_lock lock(m_mutex);
        if constexpr (std::is_void_v<decltype(f(m_engine))>) {
            f(m_engine);
            lock.unlock();
            Wake();
        } else {
            auto result = f(m_engine);
            lock.unlock();
            Wake();
            return result;
        }
    }

    // Waits until predicate(engine) holds, re-checked after every packet and clock step; false on time-out.
    bool WaitUntil(const std::function<bool(ModuleEngine&)>& predicate, std::chrono::milliseconds timeout);

    // Milliseconds of the engine's clock.
    Millis Now() const;

private:
    // What the engine said in one turn of the serving loop.
    struct EngineTurn {
        std::vector<std::uint8_t> output;
        bool closeLine = false;
    };

    void Serve();
    // When the serving loop must next wake without a byte: the line's or the engine's next event, if any.
    // False once the host is being stopped.
    bool NextWake(std::optional<LineTime>& wakeAt);
    // Waits for the host's bytes, room to write, a wake-up or wakeAt; the master's poll events, or nothing
    // when the wait failed.
    std::optional<short> WaitForLine(const std::optional<LineTime>& wakeAt);
    void ReadFromHost(LineTime now, std::uint32_t baud, bool heard);
    EngineTurn RunEngine(const SimulatedLine::Arrived& arrived, LineTime now);
    void CloseLineAsAPulledAdapter();
    void RemoveLink();
    void Wake();
    bool WritePending();
    LineTime Elapsed() const;
    // The rate the host set on the line (or, serving a device, the rate it runs at).
    std::uint32_t LineBaud() const;

    ModuleEngine m_engine;
    SimulatedLine m_line;  // the serving thread's alone while it runs
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
    std::string m_devicePath;
    std::string m_linkPath;
    bool m_linked = false;  // the link is there and ours to remove
    int m_master = -1;
    int m_deviceKeepAlive = -1;  // our own descriptor on the device end, so the master never hangs up
    int m_lineSettings = -1;     // the descriptor whose termios say the line's rate
    int m_wake = -1;
    bool m_stop = false;
    std::vector<std::uint8_t> m_pending;
    std::chrono::steady_clock::time_point m_epoch = std::chrono::steady_clock::now();
};

}  // namespace sim
