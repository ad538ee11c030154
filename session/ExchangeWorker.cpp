/*
 * Runs each exchange step on a thread of its own and hands results back through a mutex-guarded
 * mailbox signalled by an eventfd. The worker thread passes packets on through Report as they
 * happen, and leaves one completion, tagged with the ticket Start returned, as its last act. The
 * owner drains both with TakeMail or blocks in WaitForCompletion. m_ticket only grows: Start and
 * Stop each advance it, so a completion from an earlier start or a stopped worker no longer passes
 * IsCurrent.
 */
#include "session/ExchangeWorker.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "base/Deadline.h"
#include "protocol/Connection.h"
#include "protocol/Line.h"
#include "session/ExchangeListener.h"
#include "session/StepExchange.h"

// Keeps the worker's transport failures for the dialog, which shows them on its own thread, and hands
// every packet over to the mailbox at once.
class ExchangeWorker::Report : public ExchangeListener {
public:
    explicit Report(ExchangeWorker& worker) : m_worker(worker) {}
    void TransportFailure(const std::string& text, const std::string& caption) override {
        messages.push_back({text, caption});
    }
    void Packet(const LoggedPacket& packet) override { m_worker.DeliverPacket(packet); }
    std::vector<TransportMessage> messages;

private:
    ExchangeWorker& m_worker;
};

ExchangeWorker::ExchangeWorker(Connection& connection)
    : m_connection(connection), m_mailboxSignal(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (m_mailboxSignal < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
}

ExchangeWorker::~ExchangeWorker() {
    Stop();
    ::close(m_mailboxSignal);
}

std::uint64_t ExchangeWorker::Start(const ExchangeStep& step) {
    // Join comes first so m_thread is not assigned while still joinable, which std::thread would
    // end with std::terminate.
    Join();
    // An abort meant for an earlier exchange must not end this one.
    m_connection.Line().WithdrawWake();
    const std::uint64_t ticket = ++m_ticket;
    try {
        // The step is captured by value, so the caller's step may go away while the thread runs.
        m_thread = std::thread([this, ticket, step] {
            Report report(*this);
            const bool success = RunExchangeStep(m_connection, step, report);
            Deliver({ticket, success, std::move(report.messages)});
        });
    } catch (const std::system_error&) {
        // Moves past the ticket just taken so it can never be current; 0 tells the caller no
        // thread ran.
        ++m_ticket;
        return 0;
    }
    return ticket;
}

void ExchangeWorker::Stop() {
    if (m_thread.joinable()) {
        m_connection.Line().Wake();
        m_thread.join();
    }
    // Advanced even when no thread ran, so any completion still in the mailbox is stale.
    ++m_ticket;
}

void ExchangeWorker::Join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void ExchangeWorker::Deliver(ExchangeCompletion completion) {
    {
        std::lock_guard lock(m_mailboxMutex);
        m_mailbox.push_back(std::move(completion));
    }
    eventfd_write(m_mailboxSignal, 1);
}

void ExchangeWorker::DeliverPacket(LoggedPacket packet) {
    {
        std::lock_guard lock(m_mailboxMutex);
        m_packets.push_back(std::move(packet));
    }
    eventfd_write(m_mailboxSignal, 1);
}

ExchangeWorker::Mail ExchangeWorker::TakeMail() {
    // The signal is taken first: whatever is delivered after it signals again.
    eventfd_t signalled = 0;
    eventfd_read(m_mailboxSignal, &signalled);
    std::lock_guard lock(m_mailboxMutex);
    Mail mail;
    mail.packets.swap(m_packets);
    mail.completions.assign(std::make_move_iterator(m_mailbox.begin()), std::make_move_iterator(m_mailbox.end()));
    m_mailbox.clear();
    return mail;
}

bool ExchangeWorker::WaitForCompletion(const Deadline& until) {
    for (;;) {
        {
            std::lock_guard lock(m_mailboxMutex);
            if (!m_mailbox.empty()) {
                return true;
            }
        }
        if (until.Passed()) {
            return false;
        }
        pollfd signal{m_mailboxSignal, POLLIN, 0};
        // EINTR just loops again; any other poll error gives up as if the deadline had passed.
        if (::poll(&signal, 1, until.PollTimeout()) < 0 && errno != EINTR) {
            return false;
        }
        if ((signal.revents & POLLIN) != 0) {
            // Draining the counter lets the next poll block until a later delivery; the loop then
            // checks the mailbox again.
            eventfd_t signalled = 0;
            eventfd_read(m_mailboxSignal, &signalled);
        }
    }
}
