#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quillon/Export.h"
#include "quillon/Module.h"

namespace quillon {

// Cancels, from any thread, the work it is given to that runs on no Module (a conformance run), as
// Module::Cancel() cancels a module's call.
class QUILLON_API Canceller {
public:
    Canceller();
    ~Canceller();
    Canceller(const Canceller&) = delete;
    Canceller& operator=(const Canceller&) = delete;

    void Cancel();

private:
    struct Impl;
    friend struct CancellerAccess;
    std::unique_ptr<Impl> m_impl;
};

struct ConformanceOptions {
    bool finger = false;          // a person places a finger when the module asks
    bool destructive = false;     // the checks that may lose templates or lock the module
    int repetitions = 10;         // of each command whose latency is measured
    std::uint32_t baud = 115200;  // or kAutoBaud
    NetworkOptions network;       // for a port that is a bridge's address
};

enum class Verdict { Pass, Fail, Warn, Skip };

struct CheckResult {
    std::string name;    // "frame-response"
    std::string group;   // "frame"
    std::string judges;  // what it judges, in one line
    Verdict verdict = Verdict::Skip;
    std::vector<std::string> evidence;  // the packets or figures it was judged by, a line each
    double seconds = 0;
};

// From the last byte of a command to the first and to the last byte of its answer, in ms.
struct Latency {
    std::string command;
    int runs = 0;
    std::array<double, 3> first{};  // least, median, most
    std::array<double, 3> last{};
};

struct QUILLON_API ConformanceResult {
    std::vector<CheckResult> checks;  // every check, in the order of the report
    std::vector<Latency> latency;
    bool noModule = false;                 // nothing answered the connection test: nothing could be judged
    bool stopped = false;                  // cancelled before its end
    std::vector<std::string> notRestored;  // what the run changed and could not put back

    int Count(Verdict verdict) const;
};

// Does the module on `port` speak the protocol? Every check, one after another; nothing that could lose a
// template or lock the module is sent unless asked for, and what the run changes is put back, after a cancel
// too. `say` hears the prompts of the finger checks. LineError when the port cannot be opened.
QUILLON_API ConformanceResult RunConformance(const std::string& port, const ConformanceOptions& options = {},
                                             const std::function<void(const std::string&)>& say = {},
                                             Canceller* canceller = nullptr);

}  // namespace quillon
