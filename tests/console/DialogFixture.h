#pragma once

#include <gtest/gtest.h>

#include <QEvent>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "console/HostDialog.h"
#include "protocol/SerialLine.h"
#include "simulator/ModuleHost.h"
#include "tests/console/RecordingPrompts.h"
#include "tests/support/FastModule.h"
#include "tests/support/QueuedLine.h"

// Counts the worker completions that reach the dialog's event handling, whether it handles or drops them.
class CompletionCounter : public QObject {
public:
    int Delivered() const { return m_delivered; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_delivered = 0;
};

// The real dialog against the real simulated module on a pseudo-terminal, driven as an operator would:
// clicks on enabled controls, selections in the boxes, text in the fields.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts module and dialog afresh, on the fixture's real port.
    void Restart(const sim::ModuleConfig& config, const sim::LineConfig& line = {});
    // Starts the dialog afresh on a scripted line that the fixture keeps.
    QueuedLine& RestartScripted();
    // Starts the dialog afresh on this line and these prompts, which outlive it.
    void StartDialog(Line& line, Prompts& prompts);
    void MapComPort(int index, const std::string& path);

    // The operator's hand.
    void Click(int id);
    // Commands are chosen by their code, at the place the Command list gives them.
    void Choose(std::uint16_t code);
    void Type(const QString& text);
    void Connect();  // expects the connected state
    void Send(std::uint16_t code, const QString& param = {});
    // Waits until the command has ended (or the dialog disconnected); false at the deadline.
    bool WaitForEnd(int timeoutMs = 10000);
    bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000);
    bool WaitForResult(const QString& result, int timeoutMs = 10000);
    // Worker completions delivered to the dialog so far.
    int DeliveredCompletions() const { return m_completions.Delivered(); }

    // What the operator sees.
    bool Enabled(int id) const;
    bool Visible(int id) const;
    QString Text(int id) const { return m_dialog->Text(id); }
    QString Caption(int id) const;
    // The disconnected state as every way out of a connection leaves it.
    void ExpectDisconnected();

    // The module's side.
    std::vector<sim::HostPacket> ModulePackets();
    sim::HostPacket LastModulePacket();
    void OnModule(const std::function<void(sim::ModuleEngine&)>& action);
    void PlaceFinger(sim::FingerId finger);
    void LiftFinger();

    SerialLine m_serial;
    std::unique_ptr<QueuedLine> m_scripted;  // outlives the dialog that uses it
    RecordingPrompts m_prompts;
    std::unique_ptr<sim::ModuleHost> m_module;
    ComPortMap m_ports;
    CompletionCounter m_completions;
    std::unique_ptr<CHostDialog> m_dialog;
};

// Failures show texts, not their code units.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

inline const QString kReceiveFailed = "Fail to receive response! \n Please check the connection to target.";
