/*
 * Runs the conformance checks against one module and turns the core's report into a
 * ConformanceResult. A Canceller owns a CallStop that RunConformance borrows, so Cancel() from
 * another thread stops the run; without a Canceller the run uses its own stop. The port is opened
 * on a TimedLine under a LineWatch, either at the given rate or at the one a rate search finds.
 * Packets go to a listener that drops them.
 */
#include "quillon/Conformance.h"

#include <algorithm>
#include <chrono>

#include "conformance/ConformanceRun.h"
#include "conformance/TimedLine.h"
#include "library/BridgeOptions.h"
#include "library/CallStop.h"
#include "network/PortLine.h"
#include "protocol/Connection.h"
#include "quillon/Errors.h"
#include "quillon/Module.h"
#include "session/ConnectSequence.h"
#include "session/ExchangeListener.h"
#include "session/PortProbe.h"

namespace quillon {

struct Canceller::Impl {
    CallStop stop;
};

Canceller::Canceller() : m_impl(std::make_unique<Impl>()) {}
Canceller::~Canceller() = default;

void Canceller::Cancel() {
    m_impl->stop.Stop();
}

struct CancellerAccess {
    // Hands RunConformance the Canceller's own CallStop, so a Cancel() call reaches the line the
    // run watches.
    static CallStop& Stop(Canceller& canceller) { return canceller.m_impl->stop; }
};

int ConformanceResult::Count(Verdict verdict) const {
    return static_cast<int>(std::count_if(checks.begin(), checks.end(),
                                          [&](const CheckResult& check) { return check.verdict == verdict; }));
}

namespace {

// The run's packets go nowhere: its report says what each check found.
class Unheard : public ExchangeListener {
public:
    void TransportFailure(const std::string& /*text*/, const std::string& /*caption*/) override {}
    void Packet(const LoggedPacket& /*packet*/) override {}
};

// Skip, and any value outside the four named, maps to Skip.
Verdict VerdictOf(::Verdict verdict) {
    switch (verdict) {
        case ::Verdict::Pass:
            return Verdict::Pass;
        case ::Verdict::Fail:
            return Verdict::Fail;
        case ::Verdict::Warn:
            return Verdict::Warn;
        case ::Verdict::Skip:
            break;
    }
    return Verdict::Skip;
}

// There is one row per check, in ConformanceChecks() order, looked up in the report by id.
// Durations become seconds as a double: 250 ms gives 0.25.
ConformanceResult ResultOf(const ConformanceReport& report) {
    ConformanceResult result{.noModule = report.noModule, .stopped = report.stopped, .notRestored = report.notRestored};
    for (const ConformanceCheck& check : ConformanceChecks()) {
        const CheckOutcome& outcome = report.Of(check.id);
        result.checks.push_back({check.name, check.group, check.judges, VerdictOf(outcome.verdict), outcome.evidence,
                                 std::chrono::duration<double>(outcome.duration).count()});
    }
    for (const LatencyFigures& figures : report.latency) {
        result.latency.push_back({figures.command, figures.runs, figures.first, figures.last});
    }
    return result;
}

}  // namespace

ConformanceResult RunConformance(const std::string& address, const ConformanceOptions& options,
                                 const std::function<void(const std::string&)>& say, Canceller* canceller) {
    PortLine port(BridgeOptions(address, options.network));
    TimedLine line(port);
    Connection connection(line);
    Unheard unheard;
    // ownStop lives only for this call, so with no Canceller nothing outside can stop the run.
    CallStop ownStop;
    CallStop& stop = canceller != nullptr ? CancellerAccess::Stop(*canceller) : ownStop;
    LineWatch watch(stop, connection, unheard);
    std::uint32_t baud = options.baud;
    // With kAutoBaud the rate search decides. If the port opened but no rate answered, baud
    // becomes 0 through value_or.
    if (baud == kAutoBaud) {
        const RateSearch search = OpenAtAnsweringRate({connection, unheard, &watch}, address);
        if (!search.opened) {
            throw LineError(address, search.opened.Reason(), search.opened.OsError());
        }
        baud = search.baud.value_or(0);
    } else if (const Status opened = OpenModulePort(connection, address, baud); !opened) {
        throw LineError(address, opened.Reason(), opened.OsError());
    }
    // A baud of 0 is a result with noModule set, plus whether a stop came, not an exception.
    if (baud == 0) {
        return {.noModule = true, .stopped = stop.Stopped()};
    }
    const ::ConformanceOptions run{
        .finger = options.finger, .destructive = options.destructive, .repetitions = options.repetitions, .baud = baud};
    WatchedConformance gate(watch, stop);
    // The wrapper means an empty std::function is never called.
    const ConformanceSay heard = [&say](const std::string& text) {
        if (say) {
            say(text);
        }
    };
    // The report is converted only after the whole run has returned.
    return ResultOf(::RunConformance(connection, line, run, unheard, heard, &gate));
}

}  // namespace quillon
