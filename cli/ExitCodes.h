#pragma once

#include <cerrno>

// quillonctl's exit codes, as --help and the README document them.
inline constexpr int kExitSuccess = 0;        // the module reported success
inline constexpr int kExitModuleFailure = 1;  // the module reported a failure, or sent a broken template
inline constexpr int kExitUsage = 2;          // usage or input refused
inline constexpr int kExitLine = 3;           // the line failed: open, time-out, bad frame, unplug; --max-time
inline constexpr int kExitFile = 4;           // a file could not be read or written
inline constexpr int kExitSignalBase = 128;   // + N: ended by signal N, as the shell counts it

// A process out of descriptors could open no port either: that is no fault of a file, and ends as the
// line's failure does.
inline bool OutOfDescriptors(int osError) {
    return osError == EMFILE || osError == ENFILE;
}
