#pragma once

#include <string>

#include "base/Result.h"
#include "conformance/ConformanceChecks.h"

class QJsonObject;

// A conformance run's report as quillonctl gives it: a table on the terminal, an event per check in JSON,
// and JUnit XML, the form CI systems read.

// One line per check, its verdict and its evidence; a line of evidence each, under the first.
std::string ReportTable(const ConformanceReport& report);
// "32 checks: 27 passed, 1 failed, 0 warnings, 4 skipped".
std::string ReportSummary(const ConformanceReport& report);
// The JSON event of one check.
QJsonObject CheckEvent(const ConformanceCheck& check, const ConformanceReport& report);

struct JUnitContext {
    std::string port;
    std::uint32_t baud = 0;
};

// Writes the report to path as JUnit XML, whole or not at all.
Status WriteJUnit(const std::string& path, const ConformanceReport& report, const JUnitContext& context);
