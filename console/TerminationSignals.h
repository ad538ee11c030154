#pragma once

// SIGTERM and SIGHUP (a session that ends, a `kill`) as a readable descriptor, so that the program's event
// loop ends it the way closing its window does, rather than the signal ending it on the spot. A signal
// that comes before the loop watches waits in the descriptor. One object at a time; when it goes, the
// signals' earlier handling comes back.
class TerminationSignals {
public:
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    int Descriptor() const { return m_read; }  // readable once a signal has come
    // The signal that came first since the last call, or 0.
    int Take();

private:
    int m_read = -1;
};
