/*
 * Sends serial trace lines to a sink the program sets, or else to stderr while tracing is enabled;
 * the flag starts on only when an environment variable equals "1". A set sink gets every line
 * whatever the flag says.
 */
#include "serial/SerialTrace.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

bool TraceRequestedByEnvironment() {
    const char* value = std::getenv("QUILLON_TRACE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

std::atomic<bool> g_enabled{TraceRequestedByEnvironment()};
std::mutex g_sinkMutex;
SerialTraceSink g_sink;

void Emit(const std::string& line) {
    std::lock_guard lock(g_sinkMutex);
    if (g_sink) {
        // The sink runs under g_sinkMutex, so it must not set a sink or trace itself, or it blocks
        // on that mutex.
        g_sink(line);
    } else if (g_enabled.load(std::memory_order_relaxed)) {
        std::fputs(line.c_str(), stderr);
    }
}

}  // namespace

void SetSerialTraceEnabled(bool enabled) {
    g_enabled.store(enabled, std::memory_order_relaxed);
}

void SetSerialTraceSink(SerialTraceSink sink) {
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(sink);
}

void SerialTrace(int line, const char* message) {
    Emit("Serial(" + std::to_string(line) + "): " + message);
}

void SerialDebugCheck(int line, const char* expression) {
    Emit("Serial(" + std::to_string(line) + "): check failed: " + expression + "\n");
}
