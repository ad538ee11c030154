/*
 * Counts units done against one total that all callers add to. It shows them either as a throttled
 * status bar or, in JSON mode, as one progress event per step. AddTotal and Step change the counts
 * under a single mutex, and Draw runs under it. A JSON event is built under the lock but handed to
 * the port's output only after the lock is released.
 */
#include "cli/output/ProgressMeter.h"

#include <QJsonObject>
#include <algorithm>
#include <cmath>

#include "base/StringFormat.h"
#include "cli/output/OutputSink.h"
#include "cli/output/PortOutput.h"

namespace {

constexpr int kBarWidth = 24;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// Rounds to whole seconds, then prints minutes:seconds; 125.6 s gives 2:06.
std::string Duration(double seconds) {
    const long whole = std::lround(seconds);
    return Format("%ld:%02ld", whole / 60, whole % 60);
}

}  // namespace

ProgressMeter::ProgressMeter(OutputSink& sink, std::string unit) : m_sink(sink), m_unit(std::move(unit)) {}

void ProgressMeter::AddTotal(std::size_t units) {
    std::lock_guard lock(m_mutex);
    m_total += units;
    // Forced, so a raised total shows at once instead of waiting for the throttle.
    Draw(true);
}

void ProgressMeter::Step(PortOutput& output) {
    QJsonObject event;
    {
        std::lock_guard lock(m_mutex);
        ++m_done;
        if (m_sink.Json()) {
            const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
            const double rate = seconds > 0 ? static_cast<double>(m_done) / seconds : 0.0;
            // The time left is what remains at the mean rate so far, with done clamped so it never
            // exceeds the total; rate and time are rounded to one decimal.
            const double left = rate > 0 ? static_cast<double>(m_total - std::min(m_done, m_total)) / rate : 0.0;
            event = {{"event", "progress"},
                     {"unit", QString::fromStdString(m_unit)},
                     {"done", static_cast<qint64>(m_done)},
                     {"total", static_cast<qint64>(m_total)},
                     {"rate", std::round(rate * 10) / 10},
                     {"seconds_left", std::round(left * 10) / 10}};
        } else {
            // The last step forces a draw so the finished bar is never held back by the 100 ms
            // throttle.
            Draw(m_done == m_total);
        }
    }
    if (!event.isEmpty()) {
        output.Event(event);
    }
}

void ProgressMeter::Clear() {
    m_sink.Status({});
}

void ProgressMeter::Draw(bool force) {
    const Clock::time_point now = Clock::now();
    // A zero total is never drawn, which also keeps the division below from dividing by zero.
    if (!m_sink.ShowsStatus() || m_total == 0 || (!force && now - m_drawn < kRedrawEvery)) {
        return;
    }
    m_drawn = now;
    const std::size_t done = std::min(m_done, m_total);
    // Example: 10 of 40 done fills 24*10/40 = 6 of the 24 cells. Ten units in 4 s is 2.5/s, so the
    // 30 left read "0:12 left".
    const auto filled = static_cast<std::size_t>(kBarWidth) * done / m_total;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    const std::string left = rate > 0 ? Duration(static_cast<double>(m_total - done) / rate) + " left" : "";
    m_sink.Status(Format("[%s%s] %zu/%zu %s  %.1f/s  %s", std::string(filled, '#').c_str(),
                         std::string(kBarWidth - filled, '.').c_str(), done, m_total, m_unit.c_str(), rate,
                         left.c_str()));
}
