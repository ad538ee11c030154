#pragma once

#include <QDialog>
#include <QEvent>
#include <QFileSystemWatcher>
#include <QIcon>
#include <QSocketNotifier>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Deadline.h"
#include "command/CommandRun.h"
#include "command/InputChecks.h"
#include "console/DialogLayout.h"
#include "console/DialogRows.h"
#include "console/Prompts.h"
#include "packetlog/PacketLog.h"
#include "protocol/Connection.h"
#include "protocol/TemplateRecord.h"
#include "serial/PortNames.h"
#include "session/ConnectSequence.h"
#include "session/ExchangeListener.h"
#include "session/ExchangeWorker.h"
#include "session/HangupWatch.h"
#include "session/RunListener.h"

class Line;
class NetworkLine;
class PasswordToggle;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The on/off value that the next press of the LED button sends; it lives as long as the process.
extern std::uint8_t g_bLedOnNext;

// The one window of the program: connects to the module, sends its commands and shows every packet.
// Handlers keep the names of the system; what they decide lives in the host (the command run, the input
// checks, the reading of responses, the packet texts) and the dialog moves texts and enable states.
class CHostDialog : public QDialog {
public:
    CHostDialog(Line& line, Prompts& prompts, ComPortMap ports, QWidget* parent = nullptr);
    ~CHostDialog() override;

    // For tests and the snapshot: a control by its ID, the text its member holds, the buffers.
    QWidget* Control(int id) const;
    QString Text(int id) const;
    const TemplateRecord& FirstTemplate() const { return m_byTemplate; }
    const TemplateRecord& SecondTemplate() const { return m_bySecondTemplate; }
    bool EnrollStored() const { return m_bEnrollStored; }
    bool ExchangeRunning() const { return m_exchangeWorker.Busy(); }
    // Every packet of the session, for the packet log window and --log.
    PacketLogSession& PacketLog() { return m_packetLog; }
    // A warning of the program's own (not of a command), shown as soon as the handler now running has ended.
    void TellLater(const QString& text, const QString& detail);
    // How the machine's serial devices are found, so that the COM names follow adapters that come and go.
    void SetPortDiscovery(std::function<std::vector<SerialDeviceInfo>()> discover);
    // Where a warning of the line goes that no box of the dialog's own would show (standard error).
    void SetWarnings(std::function<void(const std::string&)> warn) { m_warn = std::move(warn); }

    // Connection.
    bool OpenPort();
    bool ProbeDevice();
    bool QueryDeviceSettings();
    void OnConnect();
    void OnDisconnect();
    void OnComPortChanged();
    void OnBaudRateChanged();

    // Command form.
    void OnCommandChanged();
    void ResetForm();
    void ClearCommandPacketView();
    void ClearResponseView();
    void RestoreCommandControls();

    // Dispatch.
    void OnSend();
    // false, with nothing sent, while an exchange runs.
    bool SendWordCommand(std::uint16_t code, std::uint16_t value);
    void OnFpCancel();
    void CancelCapture();
    void OnLedButton();

    // Display and responses.
    void ShowCommandPacket(const std::uint8_t* packet);
    void ShowResponse(const ResponseView& view, const std::optional<TemplateRecord>& received);

    // Worker.
    void StartExchange(const ExchangeStep& step);
    void OnExchangeDone(const ExchangeCompletion& completion);

    // Template files.
    void OnTemplateFileButton();
    void OnSecondTemplateFileButton();
    bool LoadTemplateFile();
    bool LoadSecondTemplateFile();

    void UpdateData(bool saveAndValidate);

protected:
    bool event(QEvent* event) override;
    // Shown, it is made the active window, where no window manager does that.
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    // Shows the transport failures of exchanges on the dialog's thread as the warning boxes they are, and
    // logs their packets.
    class TransportBoxes : public ExchangeListener {
    public:
        explicit TransportBoxes(CHostDialog& dialog) : m_dialog(dialog) {}
        void TransportFailure(const std::string& text, const std::string& caption) override;
        void Packet(const LoggedPacket& packet) override;

    private:
        CHostDialog& m_dialog;
    };

    // Shows a command run as it goes: each answer in the response group, and each step as it begins (its
    // prompt, its packet, and FP CANCEL where the step may be cancelled at once).
    class RunDisplay : public RunListener {
    public:
        explicit RunDisplay(CHostDialog& dialog) : m_dialog(dialog) {}
        void StepBegins(const ExchangeStep& step) override;
        void Answered(const ResponseView& view, const std::optional<TemplateRecord>& received, bool goesOn) override;

    private:
        CHostDialog& m_dialog;
    };

    // While a box or a file dialog is open: worker completions wait until it is closed, so that no handler
    // runs inside another, and a wait cursor gives way to the ordinary one.
    class ModalPrompt {
    public:
        explicit ModalPrompt(CHostDialog& dialog);
        ~ModalPrompt();
        ModalPrompt(const ModalPrompt&) = delete;
        ModalPrompt& operator=(const ModalPrompt&) = delete;

    private:
        CHostDialog& m_dialog;
        bool m_coversWait;
    };

    // While the dialog's thread waits on the line: what it set just before is painted first, and the
    // cursor says the window is working.
    class LineWait {
    public:
        explicit LineWait(CHostDialog& dialog);
        ~LineWait();
        LineWait(const LineWait&) = delete;
        LineWait& operator=(const LineWait&) = delete;
    };

    void CreateControls();
    void OnInitDialog();
    // Each input named for a screen reader by its label as the label stands.
    void TieLabelsToInputs(const std::vector<QWidget*>& inTemplateOrder);
    void NameInputs();
    void WatchThePorts();
    void RefreshPorts();
    void ShowPortDevices();
    // Watches the open line for a hang-up once nothing is exchanged any more.
    void WatchIdleLine();
    void OnLineHungUp();
    void ReleaseDeferredCompletions();
    // The connection's buffer belongs to a running worker: every path that starts an exchange asks first.
    bool ExchangeFree() const;
    void ClosePort();
    // The window ends while a finger capture waits: the module is told to stop before the port goes.
    void CancelCaptureBeforeClosing();
    std::optional<QString> ChooseFile(FileDialogRequest request);
    bool Answered(QueryOutcome outcome);
    void ShowMessage(const QString& text, const QString& caption, MessageIcon icon, const QString& detail = {});
    // The one way input is refused: its message with its icon, the form ready again, nothing sent.
    void Refuse(const Refusal& refusal);
    bool Accept(const std::optional<Refusal>& refusal);
    // A module behind a network bridge: the line, when the port opened is one; the port as given.
    const NetworkLine* Bridge() const;
    std::string BridgePort() const;
    // Told once a bridge that keeps its own rate is connected to: the Baud Rate box's rate goes nowhere.
    void SayWhatTheBridgeKeeps();
    // Refuses what the line may not carry (Set BaudRate through a bridge that keeps its rate), and warns once
    // a connection of what of the operator's own crosses a plain network line.
    bool AcceptOnThisLine(const CommandRow& row);
    CommandInput Input() const;
    void EnableSend(bool enabled);
    void EnableLed(bool enabled);
    void ApplyExchangeGate();
    void ArmCancelLater(std::chrono::milliseconds delay);
    void SaveTemplateFile();
    void ShowDataPacket(const std::uint8_t* packet);
    void ShowStepPacket(const ExchangeStep& step);
    bool LoadTemplate(const QString& path, TemplateRecord& record);
    void RememberFolderOf(const QString& file);
    bool LoadTemplatesFor(const CommandRun& run);
    // Runs a command whose input was accepted: the steps before the worker's on this thread (the window
    // waits), then the worker; a step that fails here disconnects.
    void RunCommand(CommandRun run, std::optional<std::size_t> workerFromPhase);
    // Carries out what the run says comes next, up to the next step handed to the worker.
    void Advance(const RunAdvance& advance);
    void Advance(const RunAdvance& advance, RunListener& listener);
    bool RunsOnWorker(const ExchangeStep& step) const;

    Line& m_line;
    Connection m_connection;  // the one line and its packet buffer
    Prompts& m_prompts;
    ComPortMap m_ports;
    TransportBoxes m_transportBoxes{*this};  // for the exchanges run on the dialog's thread
    RunDisplay m_runDisplay{*this};
    std::map<int, QWidget*> m_controls;

    // Controls.
    QLineEdit* m_editTemplatePath = nullptr;
    QLineEdit* m_editSecondTemplatePath = nullptr;
    QLineEdit* m_editParam = nullptr;
    QPushButton* m_btnTemplateFile = nullptr;
    QPushButton* m_btnSecondTemplateFile = nullptr;
    QPushButton* m_btnConnect = nullptr;
    QPushButton* m_btnDisconnect = nullptr;
    QPushButton* m_btnSend = nullptr;
    QPushButton* m_btnFpCancel = nullptr;
    QComboBox* m_cmbBaudRate = nullptr;
    QComboBox* m_cmbComPort = nullptr;
    QComboBox* m_cmbCommand = nullptr;
    QComboBox* m_cmbParamBaudRate = nullptr;
    PasswordToggle* m_passwordToggle = nullptr;  // inside m_editParam

    // The texts of the controls, pushed and pulled by UpdateData.
    QString m_strTemplatePath1;
    QString m_strTemplatePath2;
    QString m_strSecurityLevel;
    QString m_strFingerTimeOut;
    QString m_strCommandHex;
    QString m_strRcm;
    QString m_strRet;
    QString m_strResponseDat;
    QString m_strResponseCks;
    QString m_strResponseHex;
    QString m_strResult;
    QString m_strCmd;
    QString m_strCommandDat;
    QString m_strCommandCks;
    QString m_strParamLabel;
    QString m_strPathLabel1;
    QString m_strPathLabel2;
    QString m_strParam;

    std::uint16_t m_wCmdCode = 0;
    TemplateRecord m_byTemplate{};
    TemplateRecord m_bySecondTemplate{};
    int m_nComPort = 0;
    int m_nBaudRate = 0;
    int m_nCommandIndex = 0;
    // Stands for the worker's thread handle: at most one worker, stopped by aborting its wait.
    ExchangeWorker m_exchangeWorker;
    QSocketNotifier m_completionWatch;  // the worker's mailbox, seen from the dialog's thread
    bool m_bEnrollStored = false;
    QIcon m_hIcon;
    QPushButton* m_btnLed = nullptr;

    // S E N D and the LED button as the command flow wants them; while an exchange runs both stay
    // disabled, so that no second exchange can write the packet buffer.
    bool m_bSendWanted = false;
    bool m_bLedWanted = false;
    // The command being run, and from which of its phases the worker takes over.
    std::optional<CommandRun> m_run;
    std::optional<std::size_t> m_workerFromPhase;
    // From when the exchange the worker now runs may be cancelled; none: it may not.
    std::optional<Deadline> m_cancelArmed;
    // Completions that arrive while a message box is open wait until it is closed.
    int m_nModalDepth = 0;
    std::deque<ExchangeCompletion> m_deferredCompletions;
    QString m_strOpenFailure;  // why the last OpenPort failed, shown under its message
    QString m_strLastFolder;   // of the last file saved or read; the next file dialog opens there
    PacketLogSession m_packetLog;
    std::function<std::vector<SerialDeviceInfo>()> m_discoverPorts;
    QFileSystemWatcher m_deviceWatch;
    HangupWatch m_hangupWatch{m_line};
    QSocketNotifier m_hangupNotice{m_hangupWatch.Descriptor(), QSocketNotifier::Read};

    struct LabelledInput {
        QLabel* label;  // none for an input that no label names
        QWidget* control;
        const char* unlabelled;  // none for a drop-down list, which its item names
    };
    std::vector<LabelledInput> m_labelledInputs;
    std::function<void(const std::string&)> m_warn;
    std::set<std::string> m_warnedOfContent;  // in this connection
};

inline const QString kExchangeFailed = TEXT_EXCHANGE_FAILED;
