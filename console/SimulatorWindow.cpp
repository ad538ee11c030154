/*
 * A control window for the simulated module. The operator picks automatic or manual finger mode
 * and a finger id, places or lifts a finger, or marks the next capture bad. Every change and every
 * read goes through the host's WithEngine, which runs a callback on the engine and passes its
 * result back. A 200 ms timer, and each place and lift, calls Refresh, which reads the sensor and
 * module state into two labels. ShowText shortens those labels to the window's width.
 */
#include "console/SimulatorWindow.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "simulator/ModuleHost.h"

SimulatorWindow::SimulatorWindow(sim::ModuleHost& host, QWidget* parent) : QWidget(parent, Qt::Window), m_host(host) {
    setWindowTitle("Simulated module");
    auto* layout = new QVBoxLayout(this);

    auto* serving = new QLabel;
    layout->addWidget(serving);
    m_automatic = new QRadioButton("Automatic: a finger comes with each capture");
    auto* byHand = new QRadioButton("By hand: only Place and Lift move it");
    byHand->setToolTip("No finger comes unless placed, so a capture runs into the finger time-out.");
    auto* modes = new QButtonGroup(this);
    modes->addButton(m_automatic);
    modes->addButton(byHand);
    layout->addWidget(m_automatic);
    layout->addWidget(byHand);

    auto* form = new QFormLayout;
    m_finger = new QSpinBox;
    // Finger ids run from 1 to 65535 and are cast to sim::FingerId where used.
    m_finger->setRange(1, 65535);
    form->addRow("Finger:", m_finger);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    auto* place = new QPushButton("Place finger");
    auto* lift = new QPushButton("Lift finger");
    auto* bad = new QPushButton("Next capture: bad quality");
    buttons->addWidget(place);
    buttons->addWidget(lift);
    buttons->addWidget(bad);
    layout->addLayout(buttons);

    m_sensor = new QLabel;
    m_module = new QLabel;
    layout->addWidget(m_sensor);
    layout->addWidget(m_module);
    // The window keeps its size: long texts are cut short in their labels, not allowed to widen it.
    for (QLabel* label : {serving, m_sensor, m_module}) {
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // With the labels' widths ignored, the size comes from the other controls; it is fixed before
    // any text is set, so ShowText elides to a stable width.
    setFixedSize(sizeHint());
    // ShowText needs the final width, so the serving text is set only after setFixedSize.
    ShowText(serving, QString("Serves COM1 on %1").arg(QString::fromStdString(host.DevicePath())));

    const auto [mode, finger] = m_host.WithEngine([](sim::ModuleEngine& engine) {
        return std::pair{engine.FingerSensor().Mode(), engine.FingerSensor().AutoFinger()};
    });
    (mode == sim::FingerMode::Auto ? m_automatic : byHand)->setChecked(true);
    m_finger->setValue(finger);

    // Only the automatic button is connected: in a group of two exclusive buttons, its toggled
    // signal fires for either choice.
    connect(m_automatic, &QRadioButton::toggled, this, [this](bool automatic) {
        m_host.WithEngine([automatic](sim::ModuleEngine& engine) {
            engine.FingerSensor().SetMode(automatic ? sim::FingerMode::Auto : sim::FingerMode::Manual);
        });
    });
    connect(m_finger, qOverload<int>(&QSpinBox::valueChanged), this, [this](int value) {
        m_host.WithEngine([value](sim::ModuleEngine& engine) {
            engine.FingerSensor().SetAutoFinger(static_cast<sim::FingerId>(value));
        });
    });
    connect(place, &QPushButton::clicked, this, [this] {
        const auto chosen = static_cast<sim::FingerId>(m_finger->value());
        m_host.WithEngine(
            [this, chosen](sim::ModuleEngine& engine) { engine.FingerSensor().Place(chosen, m_host.Now()); });
        // The labels are refreshed at once, without waiting up to 200 ms for the timer.
        Refresh();
    });
    connect(lift, &QPushButton::clicked, this, [this] {
        m_host.WithEngine([this](sim::ModuleEngine& engine) { engine.FingerSensor().Lift(m_host.Now()); });
        Refresh();
    });
    // No refresh follows, since no label shows a capture's quality.
    connect(bad, &QPushButton::clicked, this, [this] {
        m_host.WithEngine([](sim::ModuleEngine& engine) { engine.FingerSensor().MarkNextCaptureBad(); });
    });

    connect(&m_refresh, &QTimer::timeout, this, [this] { Refresh(); });
    m_refresh.start(200);
    Refresh();
}

void SimulatorWindow::Refresh() {
    struct Status {
        std::optional<sim::FingerId> finger;
        bool waiting;
        int enrolled;
        bool led;
    };
    // A single WithEngine call reads all four values together.
    const Status status = m_host.WithEngine([this](sim::ModuleEngine& engine) {
        return Status{engine.FingerSensor().FingerOn(m_host.Now()), engine.FingerJobPending(),
                      engine.State().EnrolledCount(), engine.State().ledOn};
    });
    ShowText(m_sensor,
             status.finger ? QString("Sensor: finger %1 is on it").arg(*status.finger) : QString("Sensor: empty"));
    ShowText(m_module, QString("Module: %1; %2 template(s) enrolled; LED %3")
                           .arg(status.waiting ? "waiting for a finger" : "idle")
                           .arg(status.enrolled)
                           .arg(status.led ? "on" : "off"));
}

void SimulatorWindow::ShowText(QLabel* label, const QString& text) {
    // The room is the width less the left margin taken twice, with the right margin counted as
    // equal to the left.
    const int room = width() - 2 * layout()->contentsMargins().left();
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, room));
    label->setToolTip(text);
}
