// Every input tied to its label for a screen reader (a buddy, which readers see as the labelled-by
// relation). A drop-down list is named by the item it shows, as Qt's own combo box is on this platform,
// and its caption reaches the reader through that relation. Every other input is named by the label's
// caption as it stands, or by what the input is for while the label is empty.

#include <QLabel>

#include "console/AccessibleName.h"
#include "console/HostDialog.h"

namespace {

struct InputNaming {
    int input;
    bool labelled;           // by the nearest label before it in template order, as on the original platform
    const char* unlabelled;  // the name while there is no label, or its label is empty; none for a drop-down
};

constexpr InputNaming kInputs[] = {
    {IDC_COM_PORT, true, nullptr},
    {IDC_BAUD_RATE, true, nullptr},
    {IDC_COMMAND, true, nullptr},
    {IDC_PARAM_BAUD_RATE, true, nullptr},
    {IDC_PARAM, true, "Parameter"},
    {IDC_TEMPLATE_PATH, true, "Template file 1"},
    {IDC_SECOND_TEMPLATE_PATH, true, "Template file 2"},
    {IDC_COMMAND_HEX, false, "Command packet bytes"},
    {IDC_RESPONSE_HEX, false, "Response packet bytes"},
};

}  // namespace

void CHostDialog::TieLabelsToInputs(const std::vector<QWidget*>& inTemplateOrder) {
    for (const InputNaming& naming : kInputs) {
        QLabel* label = nullptr;
        for (std::size_t at = 0; naming.labelled && at < kDialogControls.size(); ++at) {
            if (kDialogControls[at].id == naming.input) {
                break;
            }
            if (kDialogControls[at].kind == ControlKind::Label) {
                label = static_cast<QLabel*>(inTemplateOrder[at]);
            }
        }
        m_labelledInputs.push_back({label, Control(naming.input), naming.unlabelled});
    }
}

void CHostDialog::NameInputs() {
    for (const LabelledInput& input : m_labelledInputs) {
        if (input.unlabelled != nullptr) {
            const QString caption = input.label != nullptr ? input.label->text() : QString();
            const QString name = QString::fromStdString(AccessibleName(caption.toStdString(), input.unlabelled));
            if (input.control->accessibleName() != name) {
                input.control->setAccessibleName(name);
            }
        }
        // The parameter label serves the edit or the baud-rate box, whichever is there.
        if (input.label != nullptr && !input.control->isHidden() && input.label->buddy() != input.control) {
            input.label->setBuddy(input.control);
        }
    }
}
