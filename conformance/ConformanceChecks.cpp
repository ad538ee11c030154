/*
 * A table holds every conformance check with its id, report name, group, what it needs, and a
 * one-line statement of what it judges. A compile-time assertion keeps row i holding CheckId i and
 * the row count equal to kCheckCount. Because of that, CheckOf can index the table directly and
 * ConformanceChecks hands out the rows in report order. VerdictName and ConformanceReport::Count
 * turn the verdicts into report text and totals.
 */
#include "conformance/ConformanceChecks.h"

#include <algorithm>

namespace {

using enum CheckId;
// Short names for the three needs, so each row stays readable.
constexpr CheckNeeds kAlways = CheckNeeds::Nothing;
constexpr CheckNeeds kFinger = CheckNeeds::Finger;
constexpr CheckNeeds kDestructive = CheckNeeds::Destructive;

// The rows must stay in CheckId order. A new check needs its enum value and its row at the same
// position, or the static_assert below stops the build.
constexpr ConformanceCheck kChecks[] = {
    {FrameAnswered, "frame-answered", "frame", kAlways,
     "every command is answered before its time-out, on a line that stays open"},
    {FrameResponse, "frame-response", "frame", kAlways,
     "every response: 24 bytes, prefix AA 55, RCM of its command, right CKS (its LEN is reported, not judged)"},
    {FrameData, "frame-data", "frame", kAlways,
     "every data packet: prefix A5 5A, RCM of its command, a LEN that the bytes match and that its command gives "
     "(502 Read Template, 500 Get Enroll Data), right CKS"},
    {FrameTemplate, "frame-template", "frame", kAlways, "every template received passes its own checksum"},
    {ResultValues, "result-values", "results", kAlways,
     "every success carries a value in range: security level 1-5, finger time-out 0-60, device ID 1-254, template "
     "numbers 1-3000, enroll count at most 3000, a status 0 or 1"},
    {ResultErrors, "result-errors", "results", kAlways,
     "every failure carries a known error code in the low byte of its value"},
    {TestConnection, "test-connection", "behaviour", kAlways, "the connection test answers with RET 0"},
    {Queries, "queries", "behaviour", kAlways,
     "the queries are answered: F/W version, device name, security level, finger time-out, device ID, duplication "
     "check, finger detect, broken templates"},
    {TemplateAgreement, "template-agreement", "behaviour", kAlways,
     "Get Template Status agrees with Get Enroll Count and Get Empty ID"},
    {TemplateRoundTrip, "template-round-trip", "behaviour", kAlways,
     "an enrolled template is read, written into an empty slot, read back the same, and the slot cleared again"},
    {SetGetSecurityLevel, "set-get-security-level", "behaviour", kAlways,
     "a security level set is read back; the original is set again"},
    {SetGetFingerTimeOut, "set-get-finger-time-out", "behaviour", kAlways,
     "a finger time-out set is read back; the original is set again"},
    {SetGetDeviceId, "set-get-device-id", "behaviour", kAlways,
     "a device ID set is read back; the original is set again"},
    {SetGetDuplicationCheck, "set-get-duplication-check", "behaviour", kAlways,
     "a duplication check set is read back; the original is set again"},
    {RefuseTemplateNumber, "refuse-template-number", "behaviour", kAlways,
     "template numbers 0 and 3001 are refused (Get Template Status, Read Template) with 60 Invalid Template No"},
    {RefuseSecurityLevel, "refuse-security-level", "behaviour", kAlways,
     "security levels 0 and 6 are refused with 61 Invalid Security Level"},
    {RefuseFingerTimeOut, "refuse-finger-time-out", "behaviour", kAlways,
     "a finger time-out of 61 s is refused with 62 Invalid Time Out Value"},
    {RefuseDeviceId, "refuse-device-id", "behaviour", kAlways,
     "device IDs 0 and 255 are refused with 70 Invalid Parameter"},
    {RefuseDuplicationCheck, "refuse-duplication-check", "behaviour", kAlways,
     "a duplication check option of 2 is refused with 65 Invalid Duplication Check Option"},
    {CancelIdle, "cancel-idle", "behaviour", kAlways, "FP CANCEL while idle: one answer with RET 0, and nothing more"},
    {CancelCapture, "cancel-capture", "behaviour", kAlways,
     "FP CANCEL during a capture (Identify Free): the capture answers 41 Canceled. first, then the cancel RET 0"},
    {FingerEnroll, "finger-enroll", "finger", kFinger,
     "Enroll into an empty slot: Input your finger, then Release your finger, Two More, Release your finger, One "
     "More, Release your finger, and the template number; the slot cleared again"},
    {FingerVerify, "finger-verify", "finger", kFinger,
     "Verify of the finger just enrolled: Release your finger, then the template number"},
    {TimingLatency, "timing-latency", "timing", kAlways,
     "per command, from the last byte sent to the first and the last byte received: min/median/max (reported)"},
    {TimingGap, "timing-gap", "timing", kAlways,
     "the longest silence inside an answer, against the 30 ms after which the host ends its read (FAIL over 30 "
     "ms, WARN over 20 ms)"},
    {DeleteEnrolled, "delete-enrolled", "destructive", kDestructive,
     "an enrolled slot is cleared, found empty, refused a second clear with 13, and written back"},
    {DevicePassword, "device-password", "destructive", kDestructive,
     "with a device password, a new session is refused with 24 until authorised; Clear Device Password removes it"},
    {BaudRate, "baud-rate", "destructive", kDestructive,
     "Set BaudRate of the line's own rate is acknowledged; the numbers 0 and 6 are refused"},
    {ClearAll, "clear-all", "destructive", kDestructive,
     "Clear All Template answers the count it cleared; then nothing is enrolled, and a second one is refused with 15"},
    {Restored, "restored", "safety", kAlways,
     "what the run changed is as it was: the settings read back, the slots it wrote empty, no password left"},
    {Standby, "standby", "destructive", kDestructive, "Entering Standby Mode is acknowledged"},
    {IspMode, "isp-mode", "destructive", kDestructive,
     "Enter ISP Mode is acknowledged (sent last: the module may need a power cycle after it)"},
};

// Checked while compiling. Example: swapping the CancelIdle and CancelCapture rows puts id 20 at
// index 19, the function returns false, and the build fails. A missing last row fails the count
// test instead.
constexpr bool InOrderOfTheirIds() {
    for (std::size_t index = 0; index < std::size(kChecks); ++index) {
        if (static_cast<std::size_t>(kChecks[index].id) != index) {
            return false;
        }
    }
    return std::size(kChecks) == kCheckCount;
}
static_assert(InOrderOfTheirIds(), "one row per check, in the order of CheckId");

}  // namespace

// A span over the static table, valid for the whole program.
std::span<const ConformanceCheck> ConformanceChecks() {
    return kChecks;
}

// Indexes without a bounds test; the id must be one of the CheckId values below kCheckCount.
const ConformanceCheck& CheckOf(CheckId id) {
    return kChecks[static_cast<std::size_t>(id)];
}

// Each of the four verdicts has a case. The final return only serves a value outside the enum.
const char* VerdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pass:
            return "PASS";
        case Verdict::Fail:
            return "FAIL";
        case Verdict::Warn:
            return "WARN";
        case Verdict::Skip:
            return "SKIP";
    }
    return "";
}

// Counts over all kCheckCount outcomes. An outcome that no check set keeps its default of Skip, so
// checks that never ran are counted as skipped.
int ConformanceReport::Count(Verdict verdict) const {
    return static_cast<int>(std::count_if(outcomes.begin(), outcomes.end(), [verdict](const CheckOutcome& outcome) {
        return outcome.verdict == verdict;
    }));
}
