#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

class PortOutput;
class OutputSink;

// How far long work has come: units done of the total, the rate and the time left. As a status line on
// standard error when that is a terminal (and nothing at all when it is not); with --json, as progress
// events in the output instead. Several modules working at once count into one meter.
class ProgressMeter {
public:
    // unit: what is counted ("slots", "commands").
    ProgressMeter(OutputSink& sink, std::string unit);
    ProgressMeter(const ProgressMeter&) = delete;
    ProgressMeter& operator=(const ProgressMeter&) = delete;

    void AddTotal(std::size_t units);
    // One unit done, by the module whose output this is.
    void Step(PortOutput& output);
    // The bar goes until the next step.
    void Clear();

private:
    // Under m_mutex.
    void Draw(bool force);

    using Clock = std::chrono::steady_clock;
    OutputSink& m_sink;
    const std::string m_unit;
    std::mutex m_mutex;
    std::size_t m_total = 0;
    std::size_t m_done = 0;
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_drawn{};
};
