#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "base/Deadline.h"
#include "session/ExchangeGate.h"

class Connection;
class ExchangeListener;
class LineWatch;

// What a line watch belongs to: what says that a stop has come, tells each of its watches of every stop,
// and keeps their deadlines on a thread of its own (quillonctl's signals; a library caller's cancel).
class StopSource {
public:
    virtual ~StopSource() = default;
    virtual bool Stopped() const = 0;
    // A watch's deadlines changed: the thread that calls its OnTime is to look at them again.
    virtual void DeadlinesChanged() = 0;
    virtual void Add(LineWatch& line) = 0;
    virtual void Remove(LineWatch& line) = 0;
};

// A stop's side of one connection: whether an exchange is on the line, and from when FP CANCEL may end
// it. A stop during a finger wait writes FP CANCEL (once the wait is armed for it), so the module is never
// left waiting for a finger: the driving thread then receives the interrupted command's answers and the
// cancel's own, and if they don't come within a bound the wait is ended. A stop during any other exchange
// ends its wait at once, and so does a second stop. As the gate of the drive loop (every command, a
// backup, a restore) it lets no exchange start after a stop, but a finishing one until a second stop.
class LineWatch : public ExchangeGate {
public:
    // Watched by `stops` from now until it is destroyed, which must come before the connection's end.
    LineWatch(StopSource& stops, Connection& connection, ExchangeListener& listener);
    ~LineWatch() override;
    LineWatch(const LineWatch&) = delete;
    LineWatch& operator=(const LineWatch&) = delete;

    // An exchange is about to go on the line; FP CANCEL may end it from cancellableFrom on (none: it must not
    // be cancelled). False when a stop has come: then only the answers to a cancel of this watch's own may
    // still be awaited (followsCancel), bounded as they are, and not after a second stop.
    bool BeginExchange(std::optional<Deadline> cancellableFrom, bool followsCancel = false);
    void EndExchange();
    // From the driving thread, between two exchanges of a capture that a stop has found: FP CANCEL now.
    // True once the cancel is on the line (written now or before).
    bool CancelNow() override;
    // The cancel's answers are in (or given up): its bound no longer runs.
    void Settled();

    bool Enter(const GateEntry& entry) override;
    void Leave() override { EndExchange(); }
    bool TakeCancelWritten() override;

    static constexpr std::uint32_t kCancelBoundMs = 5000;

    // The stop source's side: a stop came (the first, or a later one), and the time passed on.
    void OnStop(bool first);
    void OnTime();
    // When OnTime is next due.
    Deadline NextDeadline() const;

    // Ready for new work once a stop has ended the last: what the stop left (its cancel, its wake-up of the
    // line) is forgotten. Only while nothing is on the line.
    void Reset();

private:
    // Under m_mutex.
    bool WriteCancel();
    void WriteCancelOrAbort();

    StopSource& m_stops;
    Connection& m_connection;
    ExchangeListener& m_listener;
    mutable std::mutex m_mutex;
    bool m_exchanging = false;
    bool m_finishing = false;               // a first stop lets the exchange on the line go on
    std::optional<Deadline> m_fingerWait;   // the exchange may be cancelled from then on
    std::optional<Deadline> m_cancelDue;    // a stop came before the cancel was armed
    std::optional<Deadline> m_cancelBound;  // the cancel's answers are awaited until then
    bool m_cancelWritten = false;
    bool m_cancelTold = false;    // TakeCancelWritten has said so
    bool m_stoppedAgain = false;  // the cancel's answers are no longer waited for either
};
