/*
 * Builds the dialog's widgets from the control template, ties their texts to string members and
 * turns the exchange worker's completions into events on the dialog's thread. The constructor
 * creates the controls, fills the lists and resets the form, then starts watching the ports.
 * Completions read from the worker's descriptor are posted as ExchangeDoneEvent; event() handles
 * each one at once, or holds it while a ModalPrompt is open, and the outermost prompt reposts the
 * held ones in arrival order when it closes. UpdateData(false) pushes the members into the
 * controls and UpdateData(true) pulls them back. Teardown and reject() stop the worker before the
 * port closes.
 */
#include "console/HostDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "console/AppIcon.h"
#include "console/ExchangeDoneEvent.h"
#include "console/PasswordToggle.h"
#include "console/PopupComboBox.h"
#include "protocol/BaudRates.h"
#include "protocol/CommandSet.h"
#include "protocol/Line.h"

namespace {

// Kept with the control so that pulling a read-only text gives back exactly what was pushed, even
// where the control shows it differently (a line break instead of "\r\n").
constexpr const char* kModelText = "modelText";

// Only "\r\n" pairs change, so "A\r\nB" shows as "A\nB" and a lone "\r" stays as it is; the
// control's property keeps the unchanged text.
QString ForDisplay(const QString& text) {
    return QString(text).replace("\r\n", "\n");
}

// One control of the template, as its kind and style say, before it is placed.
QWidget* MakeControl(const ControlSpec& control, QWidget* parent, const QFontMetrics& metrics, int baseY,
                     const QFont& dumpFont) {
    const QString caption = QString::fromLatin1(control.caption);
    const Qt::Alignment horizontal = (control.style & StyleRight) != 0 ? Qt::AlignRight : Qt::AlignLeft;
    switch (control.kind) {
        case ControlKind::GroupBox: {
            auto* box = new QGroupBox(caption, parent);
            box->setAlignment(Qt::AlignHCenter);
            return box;
        }
        case ControlKind::Label:
        case ControlKind::TextField: {
            auto* label = new QLabel(caption, parent);
            label->setTextFormat(Qt::PlainText);
            // Only plain labels and the result field wrap; every other text field stays on one
            // line.
            label->setWordWrap(control.kind == ControlKind::Label || control.id == IDC_RESULT);
            // The result text starts at the top because it may wrap over several lines.
            label->setAlignment(horizontal | (control.id == IDC_RESULT ? Qt::AlignTop : Qt::AlignVCenter));
            if (control.kind == ControlKind::TextField) {
                label->setFrameStyle(((control.style & StyleEdge) != 0 ? QFrame::StyledPanel : QFrame::Panel) |
                                     QFrame::Sunken);
                label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            }
            return label;
        }
        case ControlKind::DropDown: {
            // The Com Port list is brought up to date as it opens.
            auto* combo = control.id == IDC_COM_PORT ? new PopupComboBox(parent) : new QComboBox(parent);
            // Takes the template height in dialog units, minus 14, turns it into pixels, then
            // divides by the line height, with at least 5 items. For example, height 100 with
            // baseY 13 gives 86*13/8 = 139, and 139/13 = 10 items.
            combo->setMaxVisibleItems(std::max(5, (control.height - 14) * baseY / 8 / metrics.height()));
            return combo;
        }
        case ControlKind::Button: {
            auto* button = new QPushButton(caption, parent);
            // With auto-default off, Enter presses only the button the template marks as default,
            // not whichever button has focus.
            button->setAutoDefault(false);
            button->setDefault((control.style & StyleDefault) != 0);
            return button;
        }
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(parent);
            edit->setReadOnly((control.style & StyleReadOnly) != 0);
            if (edit->isReadOnly()) {
                // The face of a read-only edit, so that it does not look as if it took typing.
                QPalette palette = edit->palette();
                palette.setColor(QPalette::Base, palette.color(QPalette::Window));
                edit->setPalette(palette);
            }
            return edit;
        }
        case ControlKind::MultiLineEdit: {
            auto* edit = new QPlainTextEdit(parent);
            edit->setReadOnly(true);
            edit->setFont(dumpFont);
            edit->setLineWrapMode(QPlainTextEdit::NoWrap);
            edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            // Tab never lands on the dump; it gets focus only by a click.
            edit->setFocusPolicy(Qt::ClickFocus);
            return edit;
        }
    }
    // Reached only for a kind the switch does not list, and CreateControls uses the result without
    // checking it, so every kind in the template needs a case here.
    return nullptr;
}

}  // namespace

// m_completionWatch is built from the worker's descriptor, so m_exchangeWorker must stay declared
// before it in the class, because members are initialised in declaration order.
CHostDialog::CHostDialog(Line& line, Prompts& prompts, ComPortMap ports, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_line(line),
      m_connection(line),
      m_prompts(prompts),
      m_ports(std::move(ports)),
      m_exchangeWorker(m_connection),
      m_completionWatch(m_exchangeWorker.CompletionDescriptor(), QSocketNotifier::Read),
      m_hIcon(MakeAppIcon()) {
    setWindowTitle(kDialogCaption);
    // A finished worker's completion becomes an event of this thread, handled in order in event().
    connect(&m_completionWatch, &QSocketNotifier::activated, this, [this] {
        // TakeMail empties the mailbox. Packets go into the log at once, even while a box is open,
        // but completions are posted so that they pass through event() and its deferral.
        ExchangeWorker::Mail mail = m_exchangeWorker.TakeMail();
        for (const LoggedPacket& packet : mail.packets) {
            m_packetLog.Add(packet);
        }
        for (ExchangeCompletion& completion : mail.completions) {
            QCoreApplication::postEvent(this, new ExchangeDoneEvent(std::move(completion)));
        }
    });
    // The lists and the form need the controls first, and port watching starts only once the Com
    // Port list has its items.
    CreateControls();
    OnInitDialog();
    WatchThePorts();
}

CHostDialog::~CHostDialog() {
    // Nothing may touch the port or this window after it is gone: the worker is stopped first.
    m_exchangeWorker.Stop();
    ClosePort();
}

void CHostDialog::CreateControls() {
    QFont font = QApplication::font();
    font.setPointSize(8);
    setFont(font);
    const QFontMetrics metrics(font);
    // Half of the width of the 52 letters divided by 26, rounded, is the average letter width. For
    // example, an advance of 312 gives (12+1)/2 = 6 pixels.
    const int baseX = (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
    const int baseY = metrics.height();
    auto rect = [&](int x, int y, int width, int height) {
        // Template x and width are in quarters of baseX, and y and height in eighths of baseY.
        // Multiplying before dividing keeps precision, so a width of 50 with baseX 6 becomes 75
        // pixels.
        return QRect(x * baseX / 4, y * baseY / 8, width * baseX / 4, height * baseY / 8);
    };
    QFont dumpFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    dumpFont.setPointSize(7);

    QWidget* previousStop = nullptr;
    std::vector<QWidget*> inTemplateOrder;
    for (const ControlSpec& control : kDialogControls) {
        QWidget* widget = MakeControl(control, this, metrics, baseY, dumpFont);
        QRect geometry = rect(control.x, control.y, control.width, control.height);
        if (control.kind == ControlKind::DropDown) {
            geometry.setHeight(widget->sizeHint().height());  // the template's height includes the open list
        }
        widget->setGeometry(geometry);
        widget->setEnabled((control.style & StyleDisabled) == 0);
        // Tab order follows the template order of the controls marked as tab stops and skips the
        // rest.
        if ((control.style & StyleTabStop) != 0) {
            widget->setFocusPolicy(Qt::StrongFocus);
            if (previousStop != nullptr) {
                QWidget::setTabOrder(previousStop, widget);
            }
            previousStop = widget;
        }
        if (control.id != IDC_NONE) {
            // Tests find a control by this name. A control with IDC_NONE is left out of the map
            // but still goes into inTemplateOrder, so labels can be paired by position.
            widget->setObjectName(QString("IDC_%1").arg(control.id));
            m_controls[control.id] = widget;
        }
        inTemplateOrder.push_back(widget);
    }
    setFixedSize(rect(0, 0, kDialogWidthDu, kDialogHeightDu).size());

    // These casts are unchecked. Each ID must exist in the template with the matching kind,
    // because Control returns null for a missing ID.
    m_editTemplatePath = static_cast<QLineEdit*>(Control(IDC_TEMPLATE_PATH));
    m_editSecondTemplatePath = static_cast<QLineEdit*>(Control(IDC_SECOND_TEMPLATE_PATH));
    m_editParam = static_cast<QLineEdit*>(Control(IDC_PARAM));
    m_btnTemplateFile = static_cast<QPushButton*>(Control(IDC_TEMPLATE_FILE));
    m_btnSecondTemplateFile = static_cast<QPushButton*>(Control(IDC_SECOND_TEMPLATE_FILE));
    m_btnConnect = static_cast<QPushButton*>(Control(IDC_CONNECT));
    m_btnDisconnect = static_cast<QPushButton*>(Control(IDC_DISCONNECT));
    m_btnSend = static_cast<QPushButton*>(Control(IDC_SEND));
    m_btnFpCancel = static_cast<QPushButton*>(Control(IDC_FP_CANCEL));
    m_cmbBaudRate = static_cast<QComboBox*>(Control(IDC_BAUD_RATE));
    m_cmbComPort = static_cast<QComboBox*>(Control(IDC_COM_PORT));
    m_cmbCommand = static_cast<QComboBox*>(Control(IDC_COMMAND));
    m_cmbParamBaudRate = static_cast<QComboBox*>(Control(IDC_PARAM_BAUD_RATE));
    m_btnLed = static_cast<QPushButton*>(Control(IDC_LED));
    m_passwordToggle = new PasswordToggle(*m_editParam);
    // Needs every control in template order, including those without an ID, to pair each label
    // with the input that follows it.
    TieLabelsToInputs(inTemplateOrder);

    connect(m_btnConnect, &QPushButton::clicked, this, [this] { OnConnect(); });
    connect(m_btnDisconnect, &QPushButton::clicked, this, [this] { OnDisconnect(); });
    connect(m_btnSend, &QPushButton::clicked, this, [this] { OnSend(); });
    // activated fires only on the user's choice, so the setCurrentIndex calls in OnInitDialog do
    // not run these handlers.
    connect(m_cmbComPort, qOverload<int>(&QComboBox::activated), this, [this] { OnComPortChanged(); });
    connect(m_cmbCommand, qOverload<int>(&QComboBox::activated), this, [this] { OnCommandChanged(); });
    connect(m_cmbBaudRate, qOverload<int>(&QComboBox::activated), this, [this] { OnBaudRateChanged(); });
    connect(m_btnTemplateFile, &QPushButton::clicked, this, [this] { OnTemplateFileButton(); });
    connect(m_btnSecondTemplateFile, &QPushButton::clicked, this, [this] { OnSecondTemplateFileButton(); });
    connect(m_btnFpCancel, &QPushButton::clicked, this, [this] { OnFpCancel(); });
    connect(m_btnLed, &QPushButton::clicked, this, [this] { OnLedButton(); });
}

void CHostDialog::OnInitDialog() {
    for (int index = 0; index < kComPortCount; ++index) {
        m_cmbComPort->addItem(QString::fromStdString(ComPortName(index)));
    }
    for (const std::uint32_t rate : kBaudRates) {
        m_cmbBaudRate->addItem(QString::number(rate));
        m_cmbParamBaudRate->addItem(QString::number(rate));
    }
    // Pushes the members into the controls before the command list and the form are set up.
    UpdateData(false);

    // The command table ends at the first row whose code is 0; the list indices match DialogRowAt
    // and SetupForCommand.
    for (int row = 0; CommandTable[row].code != 0; ++row) {
        m_cmbCommand->addItem(QString::fromLatin1(CommandTable[row].name));
    }
    ShowPortDevices();
    m_cmbComPort->setCurrentIndex(0);
    m_cmbBaudRate->setCurrentIndex(DEFAULT_BAUD_RATE_INDEX);
    ResetForm();
    setWindowIcon(m_hIcon);
    m_cmbComPort->setFocus();
}

// Returns null for an ID that has no control.
QWidget* CHostDialog::Control(int id) const {
    const auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : found->second;
}

void CHostDialog::UpdateData(bool saveAndValidate) {
    struct Binding {
        QString CHostDialog::*member;
        int control;
    };
    // Each entry pairs a member with its control through a pointer to member, so one loop serves
    // both directions.
    static const Binding kBindings[] = {
        {&CHostDialog::m_strTemplatePath1, IDC_TEMPLATE_PATH},
        {&CHostDialog::m_strTemplatePath2, IDC_SECOND_TEMPLATE_PATH},
        {&CHostDialog::m_strSecurityLevel, IDC_SECURITY_LEVEL},
        {&CHostDialog::m_strFingerTimeOut, IDC_FINGER_TIME_OUT},
        {&CHostDialog::m_strCommandHex, IDC_COMMAND_HEX},
        {&CHostDialog::m_strRcm, IDC_RCM},
        {&CHostDialog::m_strRet, IDC_RET},
        {&CHostDialog::m_strResponseDat, IDC_RESPONSE_DAT},
        {&CHostDialog::m_strResponseCks, IDC_RESPONSE_CKS},
        {&CHostDialog::m_strResponseHex, IDC_RESPONSE_HEX},
        {&CHostDialog::m_strResult, IDC_RESULT},
        {&CHostDialog::m_strCmd, IDC_CMD},
        {&CHostDialog::m_strCommandDat, IDC_COMMAND_DAT},
        {&CHostDialog::m_strCommandCks, IDC_COMMAND_CKS},
        {&CHostDialog::m_strParamLabel, IDC_PARAM_LABEL},
        {&CHostDialog::m_strPathLabel1, IDC_PATH_LABEL1},
        {&CHostDialog::m_strPathLabel2, IDC_PATH_LABEL2},
        {&CHostDialog::m_strParam, IDC_PARAM},
    };
    for (const Binding& binding : kBindings) {
        QString& text = this->*binding.member;
        QWidget* control = Control(binding.control);
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            if (saveAndValidate) {
                text = edit->text();
            } else if (edit->text() != text) {
                edit->setText(text);
            }
        } else if (saveAndValidate) {
            // Non-edit controls are read from the stored property, not their shown text, so a pull
            // returns exactly what the last push stored; each bound ID must exist, since the
            // control is used without a null check.
            text = control->property(kModelText).toString();
        } else {
            control->setProperty(kModelText, text);
            if (auto* label = qobject_cast<QLabel*>(control)) {
                label->setText(ForDisplay(text));
            } else if (auto* dump = qobject_cast<QPlainTextEdit*>(control)) {
                dump->setPlainText(ForDisplay(text));
            }
        }
    }
    if (!saveAndValidate) {
        // Input names follow the label texts, which the push may just have changed.
        NameInputs();
    }
}

void CHostDialog::TellLater(const QString& text, const QString& detail) {
    // A zero-delay single shot opens the box from the event loop, after the current handler has
    // returned; text and detail are captured by value.
    QTimer::singleShot(0, this,
                       [this, text, detail] { ShowMessage(text, kMessageCaption, MessageIcon::Warning, detail); });
}

QString CHostDialog::Text(int id) const {
    QWidget* control = Control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        return edit->text();
    }
    return control != nullptr ? control->property(kModelText).toString() : QString();
}

void CHostDialog::ShowMessage(const QString& text, const QString& caption, MessageIcon icon, const QString& detail) {
    // Held for as long as the box is open, so completions that arrive meanwhile are deferred
    // rather than handled inside it.
    const ModalPrompt prompt(*this);
    m_prompts.MessageBox(text, caption, icon, detail);
}

CHostDialog::ModalPrompt::ModalPrompt(CHostDialog& dialog)
    : m_dialog(dialog), m_coversWait(QApplication::overrideCursor() != nullptr) {
    ++m_dialog.m_nModalDepth;
    if (m_coversWait) {
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
}

CHostDialog::ModalPrompt::~ModalPrompt() {
    if (m_coversWait) {
        QApplication::restoreOverrideCursor();
    }
    // The depth counts nested prompts. Only the closing of the outermost one reactivates the
    // window, releases the deferred completions and watches the idle line again.
    if (--m_dialog.m_nModalDepth == 0) {
        // Where no window manager hands the activation back, nothing would have the keyboard.
        if (m_dialog.isVisible()) {
            m_dialog.activateWindow();
        }
        m_dialog.ReleaseDeferredCompletions();
        m_dialog.WatchIdleLine();
    }
}

void CHostDialog::ReleaseDeferredCompletions() {
    while (!m_deferredCompletions.empty()) {
        // Completions are reposted rather than handled here, so each runs as its own event after
        // the prompt's destructor has returned, oldest first.
        QCoreApplication::postEvent(this, new ExchangeDoneEvent(std::move(m_deferredCompletions.front())));
        m_deferredCompletions.pop_front();
    }
}

CHostDialog::LineWait::LineWait(CHostDialog& dialog) {
    // Hang-up watching stops while this thread uses the line itself.
    dialog.m_hangupWatch.Stop();
    // Texts set just now are only scheduled for painting, and the wait would hold them back.
    dialog.repaint();
    // The wait cursor is pushed here and popped by the destructor, so nested waits unwind in
    // order.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

CHostDialog::LineWait::~LineWait() {
    QApplication::restoreOverrideCursor();
}

bool CHostDialog::ExchangeFree() const {
    // Debug builds stop at a caller that skipped the check; release builds only return false.
    Q_ASSERT(!m_exchangeWorker.Busy());
    return !m_exchangeWorker.Busy();
}

void CHostDialog::TransportBoxes::TransportFailure(const std::string& text, const std::string& caption) {
    m_dialog.ShowMessage(QString::fromStdString(text), QString::fromStdString(caption), MessageIcon::Warning);
}

void CHostDialog::TransportBoxes::Packet(const LoggedPacket& packet) {
    m_dialog.m_packetLog.Add(packet);
}

bool CHostDialog::event(QEvent* event) {
    if (event->type() == WM_EXCHANGE_DONE) {
        const ExchangeCompletion& completion = static_cast<ExchangeDoneEvent*>(event)->Completion();
        if (m_nModalDepth > 0) {
            // The completion is copied, because the event that owns it is deleted after this
            // returns.
            m_deferredCompletions.push_back(completion);  // handled once the open box is closed
        } else {
            OnExchangeDone(completion);
        }
        // The event is consumed either way, so QDialog never sees it.
        return true;
    }
    return QDialog::event(event);
}

void CHostDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    activateWindow();
}

void CHostDialog::reject() {
    // The close box and Escape end the program at once, even while a worker waits for a finger; the
    // module is first told to stop waiting for one.
    CancelCaptureBeforeClosing();
    // The module is first told to stop capturing, then the worker is stopped, then the port is
    // closed, so nothing uses the port after it is gone.
    m_exchangeWorker.Stop();
    ClosePort();
    QDialog::reject();
}
