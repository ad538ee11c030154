/*
 * Shows the progress of a counted job on standard error, either as a bar that is redrawn in place
 * or, in JSON mode, as one progress event per step. AddTotal may be called several times as work
 * is found, and Step is called once for each unit done. Both take the mutex. Redraws are throttled
 * to one per 100 ms unless forced. Clear, which the destructor also runs, erases the bar line.
 */
#include "cli/ProgressMeter.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "cli/CtlOutput.h"
#include "host/StringFormat.h"

namespace {

constexpr int kBarWidth = 24;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

std::string Duration(double seconds) {
    // The value is rounded to whole seconds and printed as minutes:seconds. For example, 125.6 s
    // rounds to 126 and prints as 2:06.
    const long whole = std::lround(seconds);
    return Format("%ld:%02ld", whole / 60, whole % 60);
}

}  // namespace

ProgressMeter::ProgressMeter(std::string unit, bool json)
    : m_unit(std::move(unit)), m_json(json), m_bar(!json && ::isatty(STDERR_FILENO) == 1) {}

ProgressMeter::~ProgressMeter() {
    Clear();
}

void ProgressMeter::AddTotal(std::size_t units) {
    std::lock_guard lock(m_mutex);
    m_total += units;
    // The draw is forced so that a raised total shows at once.
    Draw(true);
}

void ProgressMeter::Step(CtlOutput& output) {
    std::string event;
    {
        std::lock_guard lock(m_mutex);
        ++m_done;
        const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
        const double rate = seconds > 0 ? static_cast<double>(m_done) / seconds : 0.0;
        if (m_json) {
            // The time left comes from the average rate since the start. Done is capped at total,
            // so the subtraction cannot wrap. For example, 30 of 120 done in 10 s is 3.0/s, which
            // leaves 30.0 s.
            const double left = rate > 0 ? static_cast<double>(m_total - std::min(m_done, m_total)) / rate : 0.0;
            event = Format(
                "{\"event\":\"progress\",\"unit\":\"%s\",\"done\":%zu,\"total\":%zu,\"rate\":%.1f,"
                "\"seconds_left\":%.1f}",
                m_unit.c_str(), m_done, m_total, rate, left);
        }
        // The last step forces a draw, so the bar ends full even inside the throttle window.
        Draw(m_done == m_total);
    }
    // Outside the meter's lock: the output clears the bar before it writes.
    if (!event.empty()) {
        output.Event(event);
    }
}

void ProgressMeter::Clear() {
    std::lock_guard lock(m_mutex);
    if (m_shown) {
        // A carriage return followed by erase-to-end-of-line removes the bar without printing a
        // newline.
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        m_shown = false;
    }
}

void ProgressMeter::Draw(bool force) {
    const Clock::time_point now = Clock::now();
    // Nothing is drawn until a total is known, which also keeps the divisions below away from
    // zero.
    if (!m_bar || m_total == 0 || (!force && now - m_drawn < kRedrawEvery)) {
        return;
    }
    m_drawn = now;
    const std::size_t done = std::min(m_done, m_total);
    // The fill uses integer math. For example, 7 of 10 done gives 24*7/10 = 16 '#' and 8 '.'.
    const int filled = static_cast<int>(kBarWidth * done / m_total);
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    const std::string left = rate > 0 ? Duration(static_cast<double>(m_total - done) / rate) + " left" : "";
    std::fputs(
        Format("\r\033[K[%s%s] %zu/%zu %s  %.1f/s  %s", std::string(static_cast<std::size_t>(filled), '#').c_str(),
               std::string(static_cast<std::size_t>(kBarWidth - filled), '.').c_str(), done, m_total, m_unit.c_str(),
               rate, left.c_str())
            .c_str(),
        stderr);
    std::fflush(stderr);
    m_shown = true;
}
