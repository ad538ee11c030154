#include "session/LineWatch.h"

#include "protocol/Connection.h"
#include "protocol/Line.h"
#include "session/StepExchange.h"

LineWatch::LineWatch(StopSource& stops, Connection& connection, ExchangeListener& listener)
    : m_stops(stops), m_connection(connection), m_listener(listener) {
    m_stops.Add(*this);
}

LineWatch::~LineWatch() {
    m_stops.Remove(*this);
}

bool LineWatch::BeginExchange(std::optional<Deadline> cancellableFrom, bool followsCancel) {
    {
        std::lock_guard lock(m_mutex);
        // Seen under the lock the stop's thread takes next: either this exchange does not start, or the stop
        // finds it on the line.
        if (m_stops.Stopped() && !(followsCancel && m_cancelWritten && !m_stoppedAgain)) {
            return false;
        }
        m_exchanging = true;
        m_fingerWait = cancellableFrom;
    }
    // No deadline changed: the stop computes its own from the finger wait when it comes.
    return true;
}

bool LineWatch::Enter(const GateEntry& entry) {
    if (!entry.finishing) {
        return BeginExchange(entry.cancellableFrom, entry.followsCancel);
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_stoppedAgain) {
            return false;
        }
        // What a first stop ended is over: its abort and its cancel's bound must not end this exchange.
        m_connection.Line().WithdrawWake();
        m_cancelDue.reset();
        m_cancelBound.reset();
        m_fingerWait.reset();
        m_exchanging = true;
        m_finishing = true;
    }
    return true;
}

void LineWatch::EndExchange() {
    std::lock_guard lock(m_mutex);
    m_exchanging = false;
    m_finishing = false;
    m_fingerWait.reset();
    m_cancelDue.reset();
}

bool LineWatch::CancelNow() {
    bool written = false;
    {
        std::lock_guard lock(m_mutex);
        written = m_cancelWritten || WriteCancel();
    }
    m_stops.DeadlinesChanged();
    return written;
}

bool LineWatch::TakeCancelWritten() {
    std::lock_guard lock(m_mutex);
    const bool fresh = m_cancelWritten && !m_cancelTold;
    m_cancelTold = m_cancelWritten;
    return fresh;
}

void LineWatch::Settled() {
    std::lock_guard lock(m_mutex);
    m_cancelBound.reset();
}

bool LineWatch::WriteCancel() {
    if (!::WriteCancel(m_connection, m_connection.NormalTimeout(), m_listener)) {
        return false;
    }
    m_cancelWritten = true;
    m_cancelBound = Deadline::After(kCancelBoundMs);
    return true;
}

void LineWatch::WriteCancelOrAbort() {
    if (m_cancelWritten || (m_fingerWait && WriteCancel())) {
        return;
    }
    m_connection.Line().Wake();
}

void LineWatch::OnStop(bool first) {
    std::lock_guard lock(m_mutex);
    if (!first) {
        m_stoppedAgain = true;
    }
    if (!m_exchanging) {
        return;  // the driving thread sees the stop before its next exchange
    }
    if (!first) {
        m_cancelDue.reset();
        m_connection.Line().Wake();
        return;
    }
    if (m_finishing) {
        return;
    }
    if (m_fingerWait && !m_fingerWait->Passed()) {
        // Not yet armed: the cancel must not overtake the data packet the module has yet to take.
        m_cancelDue = *m_fingerWait;
        return;
    }
    WriteCancelOrAbort();
}

void LineWatch::OnTime() {
    std::lock_guard lock(m_mutex);
    if (m_cancelDue && m_cancelDue->Passed()) {
        m_cancelDue.reset();
        WriteCancelOrAbort();
    }
    if (m_cancelBound && m_cancelBound->Passed()) {
        m_cancelBound.reset();
        m_connection.Line().Wake();  // the module does not answer the cancel
    }
}

Deadline LineWatch::NextDeadline() const {
    std::lock_guard lock(m_mutex);
    Deadline next = Deadline::Never();
    for (const std::optional<Deadline>& deadline : {m_cancelDue, m_cancelBound}) {
        if (deadline) {
            next = Deadline::Earlier(next, *deadline);
        }
    }
    return next;
}

void LineWatch::Reset() {
    std::lock_guard lock(m_mutex);
    m_connection.Line().WithdrawWake();
    m_exchanging = false;
    m_finishing = false;
    m_fingerWait.reset();
    m_cancelDue.reset();
    m_cancelBound.reset();
    m_cancelWritten = false;
    m_cancelTold = false;
    m_stoppedAgain = false;
}
