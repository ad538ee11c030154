#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command/CommandRun.h"
#include "command/LoggedPacket.h"

class Connection;
class Deadline;

struct TransportMessage {
    std::string text;
    std::string caption;
};

// What a worker reports when its exchange is over.
struct ExchangeCompletion {
    std::uint64_t ticket = 0;  // which Start this answers
    bool success = false;
    std::vector<TransportMessage> messages;  // transport failures, for the dialog to show in order
};

// Runs one exchange at a time on a thread of its own and hands its end back. A worker is never killed:
// Stop ends its wait through the line's wake and joins it. A completion that a stopped
// worker had already left carries a ticket that is no longer current, so the receiver drops it.
//
// Completions wait in a mailbox: the worker leaves its completion there as its last act, and the
// descriptor CompletionDescriptor() becomes readable, so that the owner's thread can watch it from
// its event loop and take them, in order, with TakeCompletions. Every packet the worker puts on the line
// or reads goes to the same mailbox as it happens, for the owner's packet log.
class ExchangeWorker {
public:
    explicit ExchangeWorker(Connection& connection);
    ~ExchangeWorker();
    ExchangeWorker(const ExchangeWorker&) = delete;
    ExchangeWorker& operator=(const ExchangeWorker&) = delete;

    // Waits for the previous worker, then starts one for the step of a command run on the connection:
    // from then until its completion the connection's buffer is the worker's. Returns its ticket, or 0
    // when no thread could be created.
    std::uint64_t Start(const ExchangeStep& step);
    // Ends a running worker's wait at once and joins it.
    void Stop();
    // Waits for the worker to end; called once its completion has arrived, so the wait is short.
    void Join();
    // A worker has been started and not yet joined or stopped.
    bool Busy() const { return m_thread.joinable(); }
    bool IsCurrent(std::uint64_t ticket) const { return ticket != 0 && ticket == m_ticket; }
    std::uint64_t Ticket() const { return m_ticket; }

    int CompletionDescriptor() const { return m_mailboxSignal; }
    // Everything in the mailbox: the packets in the order they went over the line, and the completions in
    // the order the workers finished. A packet always comes before the completion of its exchange.
    struct Mail {
        std::vector<LoggedPacket> packets;
        std::vector<ExchangeCompletion> completions;
    };
    Mail TakeMail();
    // For an owner that keeps no packet log.
    std::vector<ExchangeCompletion> TakeCompletions() { return TakeMail().completions; }
    // For an owner without an event loop: waits until a completion is in the mailbox.
    bool WaitForCompletion(const Deadline& until);

private:
    class Report;
    void Deliver(ExchangeCompletion completion);
    void DeliverPacket(LoggedPacket packet);

    Connection& m_connection;
    std::thread m_thread;
    std::uint64_t m_ticket = 0;
    std::mutex m_mailboxMutex;
    std::deque<ExchangeCompletion> m_mailbox;
    std::vector<LoggedPacket> m_packets;
    int m_mailboxSignal = -1;  // an eventfd, readable while the mailbox holds something
};
