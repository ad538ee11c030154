/*
 * Keeps which finger lies on the sensor and the placement and lift due next, as times on the
 * caller's clock. Every call first applies what is due by now, so a late call still sees the right
 * finger. BeginCapture schedules a placement from the script or the automatic hand, TryCapture
 * takes the finger and schedules the automatic lift, and NextChange tells the caller when the
 * state moves next.
 */
#include "simulator/Sensor.h"

#include <algorithm>

namespace sim {

void Sensor::SetTiming(Millis placeDelay, Millis liftDelay) {
    // Negative delays become 0, so a scheduled placement is never set before the time it was
    // scheduled at.
    m_placeDelay = std::max<Millis>(0, placeDelay);
    m_liftDelay = std::max<Millis>(0, liftDelay);
}

void Sensor::Script(const std::vector<CaptureStep>& steps) {
    m_script.insert(m_script.end(), steps.begin(), steps.end());
}

void Sensor::Place(FingerId finger, Millis now) {
    Update(now);
    m_onSensor = finger;
    m_placedByHand = true;
    m_placedBad = false;
    m_placeAt.reset();
    m_liftAt.reset();
}

void Sensor::Lift(Millis now) {
    Update(now);
    m_onSensor.reset();
    m_placeAt.reset();
    m_liftAt.reset();
}

void Sensor::Update(Millis now) {
    if (m_liftAt && *m_liftAt <= now) {
        m_onSensor.reset();
        m_liftAt.reset();
    }
    // The lift is applied first, so when both are due the new finger ends up on the sensor.
    if (m_placeAt && *m_placeAt <= now) {
        m_onSensor = m_placeFinger;
        m_placedByHand = false;
        m_placedBad = m_placeBad;
        m_placeAt.reset();
    }
}

void Sensor::BeginCapture(Millis now) {
    Update(now);
    if (!m_script.empty()) {
        const CaptureStep step = m_script.front();
        m_script.pop_front();
        // A scripted step replaces any placement still pending.
        m_placeAt.reset();
        if (step.kind == CaptureStep::Kind::NoFinger) {
            // Nothing is scheduled, though a finger already lying there can still be captured.
            return;
        }
        // Example: a lift due at 1200 and a step of delay 100 starting at 1000 place the finger at
        // 1200.
        m_placeAt = AfterPendingLift(now + step.delay);
        m_placeFinger = step.kind == CaptureStep::Kind::BadQuality ? m_autoFinger : step.finger;
        m_placeBad = step.kind == CaptureStep::Kind::BadQuality;
        return;
    }
    // A finger on its way off is not captured again (TryCapture), so it is not the new capture's finger
    // either: the automatic hand lifts it as it would anyway and places it again.
    const bool fingerAvailable = m_onSensor && !m_liftAt;
    if (m_mode == FingerMode::Auto && !fingerAvailable && !m_placeAt) {
        m_placeAt = AfterPendingLift(now + m_placeDelay);
        m_placeFinger = m_autoFinger;
        m_placeBad = false;
    }
}

Millis Sensor::AfterPendingLift(Millis at) const {
    return m_liftAt ? std::max(at, *m_liftAt) : at;
}

std::optional<Capture> Sensor::TryCapture(Millis now) {
    Update(now);
    if (!m_onSensor || m_liftAt) {
        return std::nullopt;  // no finger, or one that is already on its way off
    }
    Capture capture{*m_onSensor, m_placedBad || m_nextBad};
    m_nextBad = false;
    m_placedBad = false;
    // A finger placed by hand stays until Lift; an automatic one leaves liftDelay after its
    // capture.
    if (!m_placedByHand) {
        m_liftAt = now + m_liftDelay;
    }
    return capture;
}

std::optional<FingerId> Sensor::FingerOn(Millis now) {
    Update(now);
    return m_onSensor;
}

std::optional<Millis> Sensor::NextChange() const {
    std::optional<Millis> next;
    for (const auto& at : {m_placeAt, m_liftAt}) {
        if (at && (!next || *at < *next)) {
            next = at;
        }
    }
    return next;
}

}  // namespace sim
