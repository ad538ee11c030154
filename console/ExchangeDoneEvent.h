#pragma once

#include <QEvent>

#include "session/ExchangeWorker.h"

// The worker's completion, posted to the dialog's thread.
inline constexpr QEvent::Type WM_EXCHANGE_DONE = static_cast<QEvent::Type>(QEvent::User + 17);

// Carries a worker's completion to the dialog's thread, in the order the workers finished.
class ExchangeDoneEvent : public QEvent {
public:
    explicit ExchangeDoneEvent(ExchangeCompletion completion)
        : QEvent(WM_EXCHANGE_DONE), m_completion(std::move(completion)) {}
    const ExchangeCompletion& Completion() const { return m_completion; }

private:
    ExchangeCompletion m_completion;
};
