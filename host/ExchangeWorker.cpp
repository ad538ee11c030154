/*
 * Runs one protocol exchange step at a time on a background thread and hands its results to the
 * dialog's thread. The hand-over is a mailbox guarded by a mutex and signalled through an eventfd.
 * Start numbers each exchange with a ticket, and the thread posts a completion carrying that
 * ticket, its success and the transport messages the Report gathered. Packets are posted as they
 * pass. TakeMail drains packets and completions together, while WaitForCompletion blocks until a
 * completion is queued. Stop aborts the line, joins the thread and advances the ticket past every
 * number already handed out.
 */
#include "host/ExchangeWorker.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

#include "protocol/CommandSet.h"
#include "protocol/Exchange.h"
#include "protocol/PacketFrame.h"
#include "serial/Serial.h"

// Keeps the worker's transport failures for the dialog, which shows them on its own thread, and hands
// every packet over to the mailbox at once.
class ExchangeWorker::Report : public TransportReport {
public:
    explicit Report(ExchangeWorker& worker) : m_worker(worker) {}
    void TransportFailure(const std::string& text, const std::string& caption) override {
        messages.push_back({text, caption});
    }
    void PacketSent(std::span<const std::uint8_t> bytes) override {
        m_worker.DeliverPacket(CapturePacket(PacketDirection::Sent, bytes));
    }
    void PacketReceived(std::span<const std::uint8_t> bytes) override {
        m_worker.DeliverPacket(CapturePacket(PacketDirection::Received, bytes));
    }
    std::vector<TransportMessage> messages;

private:
    ExchangeWorker& m_worker;
};

// The step is chosen by the prefix of the packet already built in PacketBuffer, so the buffer must
// be filled before the call. For a command prefix with FP CANCEL, only a response is awaited. Any
// prefix other than command or command-data receives a data packet for
// CMD_GET_FEATURE_DATA_OF_CAPTURED_FP and a response otherwise.
bool RunExchangeStep(PacketExchange& exchange, std::uint16_t code) {
    switch (PacketPrefix()) {
        case PREFIX_COMMAND:
            return code == CMD_FP_CANCEL ? exchange.ReceiveResponse(code) : exchange.SendCommandPacket(code);
        case PREFIX_COMMAND_DATA:
            return exchange.SendDataPacket(code);
        default:
            return code == CMD_GET_FEATURE_DATA_OF_CAPTURED_FP ? exchange.ReceiveDataPacket(code)
                                                               : exchange.ReceiveResponse(code);
    }
}

// The eventfd is non-blocking, so reading it when nothing was signalled returns at once instead of
// waiting.
ExchangeWorker::ExchangeWorker(CSerial& serial)
    : m_serial(serial), m_mailboxSignal(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (m_mailboxSignal < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
}

// Stop runs first so that no thread can still be writing to the eventfd when it is closed.
ExchangeWorker::~ExchangeWorker() {
    Stop();
    ::close(m_mailboxSignal);
}

// Join waits for an earlier exchange without aborting it. The ticket is incremented before use, so
// the first one is 1, and 0 means no thread was started.
std::uint64_t ExchangeWorker::Start(std::uint16_t code) {
    Join();
    // An abort meant for an earlier exchange must not end this one.
    m_serial.ClearAbort();
    const std::uint64_t ticket = ++m_ticket;
    try {
        // Ticket and code are captured by value. The Report and the exchange live only on the
        // thread's stack, and the Report's messages are moved into the completion.
        m_thread = std::thread([this, ticket, code] {
            Report report(*this);
            PacketExchange exchange(m_serial, report);
            const bool success = RunExchangeStep(exchange, code);
            Deliver({ticket, success, std::move(report.messages)});
        });
    } catch (const std::system_error&) {
        // The failed ticket is spent, so the next Start does not reuse its number.
        ++m_ticket;
        return 0;
    }
    return ticket;
}

void ExchangeWorker::Stop() {
    if (m_thread.joinable()) {
        // AbortPending is called before join so that an exchange blocked on the line can end.
        m_serial.AbortPending();
        m_thread.join();
    }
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
    // Each delivery adds 1 to the eventfd counter, and the signal is written after the lock is
    // released.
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
    // Without EFD_SEMAPHORE, one read resets the counter to zero however many deliveries were
    // signalled.
    eventfd_read(m_mailboxSignal, &signalled);
    std::lock_guard lock(m_mailboxMutex);
    Mail mail;
    // The swap leaves m_packets empty. The completions are moved out, then m_mailbox is cleared.
    mail.packets.swap(m_packets);
    mail.completions.assign(std::make_move_iterator(m_mailbox.begin()), std::make_move_iterator(m_mailbox.end()));
    m_mailbox.clear();
    return mail;
}

// The mailbox is checked under the lock before every wait, so a completion whose signal was
// already consumed is still seen. The function returns false on timeout or poll error, and it
// never takes the completion.
bool ExchangeWorker::WaitForCompletion(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard lock(m_mailboxMutex);
            if (!m_mailbox.empty()) {
                return true;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd signal{m_mailboxSignal, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&signal, 1, static_cast<int>(left.count())) < 0) {
            return false;
        }
        if ((signal.revents & POLLIN) != 0) {
            // A wake-up from a packet delivery is consumed here so that poll does not return at
            // once again. The loop then rechecks the mailbox.
            eventfd_t signalled = 0;
            eventfd_read(m_mailboxSignal, &signalled);
        }
    }
}
