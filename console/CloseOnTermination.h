#pragma once

#include <QObject>
#include <QSocketNotifier>

class QWidget;
class TerminationSignals;

// SIGTERM and SIGHUP close the window as its close box does, so that the program ends the one way it
// ends: a capture that waits is cancelled, the line released, the exit code 1. A message box or file
// dialog open over the window is closed first, as the close box cannot be pressed while one is.
class CloseOnTermination : public QObject {
public:
    CloseOnTermination(TerminationSignals& terminations, QWidget& window);

private:
    void Close();

    TerminationSignals& m_terminations;
    QWidget& m_window;
    QSocketNotifier m_notice;
};
