#pragma once

#include <functional>
#include <string>

// The one trace sink of the serial layer. Lines read "Serial(LINE): MESSAGE" and go to standard error
// when tracing is on (--trace or QUILLON_TRACE=1); otherwise they are dropped. Tests install a sink of
// their own to read the lines back.

using SerialTraceSink = std::function<void(const std::string& line)>;

void SetSerialTraceEnabled(bool enabled);

// Replaces the standard-error writer; an empty sink restores it. While a sink is installed every line
// reaches it, whether tracing is enabled or not.
void SetSerialTraceSink(SerialTraceSink sink);

// message is written as given (the serial class's texts carry their own "\n").
void SerialTrace(int line, const char* message);

// A failed internal consistency check: reported like a trace line, then the caller goes on.
void SerialDebugCheck(int line, const char* expression);

#define SERIAL_TRACE(message) SerialTrace(__LINE__, message)
#define SERIAL_CHECK(condition)                     \
    do {                                            \
        if (!(condition)) {                         \
            SerialDebugCheck(__LINE__, #condition); \
        }                                           \
    } while (false)
