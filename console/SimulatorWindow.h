#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;
class QRadioButton;
class QSpinBox;

namespace sim {
class ModuleHost;
}

// The simulated module's companion window: the operator's hand on its sensor. A finger of a chosen
// identity is placed and lifted by hand, or comes by itself; none comes at all in the hand mode until
// placed, which lets a capture run into its time-out; the next capture can be made of bad quality.
class SimulatorWindow : public QWidget {
public:
    explicit SimulatorWindow(sim::ModuleHost& host, QWidget* parent = nullptr);

private:
    void Refresh();
    void ShowText(QLabel* label, const QString& text);

    sim::ModuleHost& m_host;
    QRadioButton* m_automatic = nullptr;
    QSpinBox* m_finger = nullptr;
    QLabel* m_sensor = nullptr;
    QLabel* m_module = nullptr;
    QTimer m_refresh;
};
