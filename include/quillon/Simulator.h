#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quillon/Export.h"
#include "quillon/Template.h"

namespace quillon {

// How the simulated module starts: quillon-sim's options, as values.
struct SimulatorOptions {
    int enrolled = 0;                  // slots 1..N hold fingers 1..N
    std::vector<int> brokenTemplates;  // enrolled slots whose template fails its own checksum
    int finger = 1;                    // the finger that comes by itself with each capture
    bool manualFinger = false;         // no finger comes by itself: PlaceFinger() brings one
    int placeDelayMs = 700;            // from a capture's start to the finger
    int liftDelayMs = 300;             // from the capture to the finger's lift
    int fingerTimeout = 10;            // the module's own, 0..60 s (0: none)
    int securityLevel = 3;
    int deviceId = 1;  // 0: not set
    bool duplicationCheck = true;
    // "KIND[=N]@CODE[#K]", as quillon-sim's --fault takes it: "silent@0x0112" leaves Get F/W Version
    // unanswered, "truncate=10@0x010A#2" cuts the second answer to Read Template.
    std::vector<std::string> faults;
    // The line keeps real time: bytes take their time at the line's rate, and come in a USB adapter's bursts.
    bool pace = false;
    std::optional<int> latencyMs;     // with pace: the adapter's latency timer, 1..16
    std::optional<int> processingMs;  // with pace: from a command's last byte to its answer's first
    std::vector<std::string> pauses;  // "CODE:AFTER:MS": the line goes quiet inside every answer to CODE
    std::uint32_t baud = 0;           // the only rate the module hears; 0: any
};

// A simulated fingerprint module served in this process on a new pseudo-terminal, for tests without
// hardware: open Port() as a module's port. It stops when destroyed.
class QUILLON_API Simulator {
public:
    // InputError for an option quillon-sim would refuse, Error when no pseudo-terminal can be had.
    explicit Simulator(const SimulatorOptions& options = {});
    ~Simulator();
    Simulator(Simulator&& other) noexcept;
    Simulator& operator=(Simulator&& other) noexcept;

    const std::string& Port() const;

    // The hand at the sensor.
    void PlaceFinger(int finger);
    void LiftFinger();
    // The finger that comes by itself from now on.
    void SetFinger(int finger);
    // The next capture is of bad quality.
    void SpoilNextCapture();
    // A fault from now on, as SimulatorOptions::faults.
    void AddFault(const std::string& fault);

    // What the module holds in a slot; a broken template (brokenTemplates) reads as none.
    std::optional<Template> Slot(int slot) const;
    int EnrolledCount() const;
    // The code of every command the module took, oldest first (a data packet counts with its command).
    std::vector<std::uint16_t> CommandsReceived() const;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace quillon
