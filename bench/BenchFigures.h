#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <vector>

#include "templates/TemplateBackup.h"

// What the benchmarks measure with and print: a median over rounds, CPU time, slots read.

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// User and system CPU seconds of the process (RUSAGE_SELF) or of the calling thread (RUSAGE_THREAD).
inline double CpuSeconds(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A backup's sink that only counts the slots read.
class CountedSlots : public BackupSink {
public:
    bool Read(int, const TemplateRecord&) override {
        ++read;
        return true;
    }
    int read = 0;
};
