#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The checks of a conformance run, in the order of its report: does a module answer as the protocol
// says? Each check has a name, the group it belongs to, what it needs to run, and one line on what it
// judges. ConformanceRun.h runs them.

enum class CheckId : std::size_t {
    // Every packet of the run, whatever check sent its command.
    FrameAnswered,
    FrameResponse,
    FrameData,
    FrameTemplate,
    ResultValues,
    ResultErrors,
    // What the module does with the commands of a check.
    TestConnection,
    Queries,
    TemplateAgreement,
    TemplateRoundTrip,
    SetGetSecurityLevel,
    SetGetFingerTimeOut,
    SetGetDeviceId,
    SetGetDuplicationCheck,
    RefuseTemplateNumber,
    RefuseSecurityLevel,
    RefuseFingerTimeOut,
    RefuseDeviceId,
    RefuseDuplicationCheck,
    CancelIdle,
    CancelCapture,
    FingerEnroll,
    FingerVerify,
    TimingLatency,
    TimingGap,
    DeleteEnrolled,
    DevicePassword,
    BaudRate,
    ClearAll,
    Restored,
    Standby,
    IspMode,
};

inline constexpr std::size_t kCheckCount = static_cast<std::size_t>(CheckId::IspMode) + 1;

enum class CheckNeeds {
    Nothing,
    Finger,       // an operator who places a finger when asked (--finger)
    Destructive,  // leave to send what may lose a template or lock the module (--destructive)
};

struct ConformanceCheck {
    CheckId id;
    const char* name;   // "frame-response"
    const char* group;  // "frame"
    CheckNeeds needs;
    const char* judges;  // what it judges, in one line
};

// Every check, in the order of the report.
std::span<const ConformanceCheck> ConformanceChecks();
const ConformanceCheck& CheckOf(CheckId id);

enum class Verdict { Pass, Fail, Warn, Skip };

// "PASS", "FAIL", "WARN", "SKIP".
const char* VerdictName(Verdict verdict);

struct CheckOutcome {
    Verdict verdict = Verdict::Skip;
    std::vector<std::string> evidence;  // the packet bytes or the figures, a line each
    std::chrono::milliseconds duration{0};
};

// Latency from the last byte of a command to the first and to the last byte of its answer, in ms.
struct LatencyFigures {
    std::string command;
    std::uint16_t code = 0;
    int runs = 0;
    std::array<double, 3> first{};  // min, median, max
    std::array<double, 3> last{};
};

struct ConformanceReport {
    std::array<CheckOutcome, kCheckCount> outcomes;
    std::vector<LatencyFigures> latency;
    bool noModule = false;                 // nothing answered the connection test: no check could be judged
    bool stopped = false;                  // a stop ended the run early
    std::vector<std::string> notRestored;  // what the run changed and could not put back

    const CheckOutcome& Of(CheckId id) const { return outcomes[static_cast<std::size_t>(id)]; }
    CheckOutcome& Of(CheckId id) { return outcomes[static_cast<std::size_t>(id)]; }
    int Count(Verdict verdict) const;
};
