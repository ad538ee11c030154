/*
 * A socket notifier on the terminations' descriptor wakes this when a signal arrives, and a
 * nonzero Take starts Close. Close removes one modal box at a time, rejecting a dialog or closing
 * any other widget. It then re-queues itself through the event loop, and closes the window once no
 * other modal box remains.
 */
#include "console/CloseOnTermination.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include "console/TerminationSignals.h"

CloseOnTermination::CloseOnTermination(TerminationSignals& terminations, QWidget& window)
    : m_terminations(terminations), m_window(window), m_notice(terminations.Descriptor(), QSocketNotifier::Read) {
    connect(&m_notice, &QSocketNotifier::activated, this, [this] {
        if (m_terminations.Take() != 0) {
            Close();
        }
    });
}

void CloseOnTermination::Close() {
    QWidget* box = QApplication::activeModalWidget();
    if (box != nullptr && box != &m_window) {
        if (auto* dialog = qobject_cast<QDialog*>(box)) {
            dialog->reject();
        } else {
            box->close();
        }
        // Once the box's own loop has returned, and whatever opened it has gone on.
        QTimer::singleShot(0, this, [this] { Close(); });
        return;
    }
    m_window.close();
}
