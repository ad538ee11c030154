#pragma once

#include <QEvent>

#include "console/ExchangeWorker.h"
#include "console/HostDialog.h"

// Carries a worker's completion to the dialog's thread, in the order the workers finished.
class ExchangeDoneEvent : public QEvent {
public:
    explicit ExchangeDoneEvent(ExchangeCompletion completion)
        : QEvent(WM_EXCHANGE_DONE), m_completion(std::move(completion)) {}
    const ExchangeCompletion& Completion() const { return m_completion; }

private:
    ExchangeCompletion m_completion;
};
