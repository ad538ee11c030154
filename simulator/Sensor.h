#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "simulator/Templates.h"

namespace sim {

using Millis = std::int64_t;

enum class FingerMode {
    Auto,    // a finger comes by itself shortly after a capture starts and is lifted after it
    Manual,  // only Place and Lift move a finger
};

// One scripted capture: which finger comes and when, or none, or a capture of bad quality.
struct CaptureStep {
    enum class Kind { Finger, BadQuality, NoFinger };
    Kind kind = Kind::Finger;
    FingerId finger = 1;
    Millis delay = 0;  // after the capture starts
};

struct Capture {
    FingerId finger = 0;
    bool badQuality = false;
};

// The sensor of the simulated module. A capture takes whatever finger lies on it. Scripted steps are
// used first, one per capture; without a script the mode decides where fingers come from.
class Sensor {
public:
    void SetMode(FingerMode mode) { m_mode = mode; }
    FingerMode Mode() const { return m_mode; }
    void SetAutoFinger(FingerId finger) { m_autoFinger = finger; }
    FingerId AutoFinger() const { return m_autoFinger; }
    void SetTiming(Millis placeDelay, Millis liftDelay);
    void Script(const std::vector<CaptureStep>& steps);

    // The operator's hand.
    void Place(FingerId finger, Millis now);
    void Lift(Millis now);
    void MarkNextCaptureBad() { m_nextBad = true; }

    // The module's side.
    void Settle(Millis now) { Update(now); }  // applies placements and lifts that are due
    void BeginCapture(Millis now);
    std::optional<Capture> TryCapture(Millis now);
    std::optional<FingerId> FingerOn(Millis now);
    std::optional<Millis> NextChange() const;

private:
    void Update(Millis now);
    // A placement never comes before the lift of the finger that is still on its way off.
    Millis AfterPendingLift(Millis at) const;

    FingerMode m_mode = FingerMode::Auto;
    FingerId m_autoFinger = 1;
    Millis m_placeDelay = 700;
    Millis m_liftDelay = 300;
    std::deque<CaptureStep> m_script;
    bool m_nextBad = false;

    std::optional<FingerId> m_onSensor;
    bool m_placedByHand = false;
    bool m_placedBad = false;
    std::optional<Millis> m_placeAt;
    FingerId m_placeFinger = 0;
    bool m_placeBad = false;
    std::optional<Millis> m_liftAt;
};

}  // namespace sim
