// What a screen reader is told of the dialog's inputs, read through Qt's accessibility interfaces on a
// real X server.

#include <QAccessible>
#include <QLabel>

#include "protocol/CommandSet.h"
#include "tests/console/DialogFixture.h"

namespace {

using Names = DialogTest;

// A dialog control id paired with the name, or shown item, that a screen reader is expected to get
// for it.
struct Named {
    int id;
    const char* name;
};

// Qt's accessibility interface for a widget, from which the tests read name, value, role,
// children, actions and label relations.
QAccessibleInterface* Accessible(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget);
}

// Names follow the labels, which change with the chosen command. Where a command leaves an input's
// label empty, its default name is expected, as Template file 2 shows under Read Template.
TEST_F(Names, EveryInputIsNamedByItsLabelAsTheLabelStands) {
    // ASSERT_NE inside the lambda only returns from the lambda, so a missing interface stops the
    // rest of that list but not the test.
    auto expectNames = [this](std::initializer_list<Named> inputs) {
        for (const Named& input : inputs) {
            QAccessibleInterface* accessible = Accessible(m_dialog->Control(input.id));
            ASSERT_NE(accessible, nullptr) << input.id;
            EXPECT_EQ(accessible->text(QAccessible::Name), QString(input.name)) << input.id;
        }
    };
    // Before connecting, every input carries its default name.
    expectNames({{IDC_PARAM, "Parameter"},
                 {IDC_TEMPLATE_PATH, "Template file 1"},
                 {IDC_SECOND_TEMPLATE_PATH, "Template file 2"},
                 {IDC_COMMAND_HEX, "Command packet bytes"},
                 {IDC_RESPONSE_HEX, "Response packet bytes"}});
    Connect();
    // Verify takes a template number and one template file, so only those two inputs are renamed.
    Choose(CMD_VERIFY);
    expectNames({{IDC_PARAM, "Template No"}, {IDC_TEMPLATE_PATH, "Template file 1"}});
    Choose(CMD_SET_DUPLICATION_CHECK);
    expectNames({{IDC_PARAM, "On/Off[1/0]"}});
    // Identify Downloaded Feature gives both template inputs the same caption, so both carry the
    // same name, while the parameter falls back to Parameter.
    Choose(CMD_IDENTIFY_DOWNLOADED_FEATURE);
    expectNames({{IDC_PARAM, "Parameter"},
                 {IDC_TEMPLATE_PATH, "Template File Path"},
                 {IDC_SECOND_TEMPLATE_PATH, "Template File Path"}});
    // Read Template turns the first path into a save path and hands the second its default name
    // back.
    Choose(CMD_READ_TEMPLATE);
    expectNames({{IDC_PARAM, "Template No"},
                 {IDC_TEMPLATE_PATH, "Template File Save Path"},
                 {IDC_SECOND_TEMPLATE_PATH, "Template file 2"}});
    // Disconnecting restores every default name.
    Click(IDC_DISCONNECT);
    expectNames({{IDC_PARAM, "Parameter"}, {IDC_TEMPLATE_PATH, "Template file 1"}});
}

// A drop-down list is named by the item it shows, which is its value too; its caption is its label relation.
TEST_F(Names, DropDownListsAreComboBoxesNamedByTheItemShown) {
    // Besides the name and value, each box must expose exactly one child and an action that opens
    // its list; the interface is not null-checked here.
    auto expectShown = [this](std::initializer_list<Named> boxes) {
        for (const Named& box : boxes) {
            QAccessibleInterface* accessible = Accessible(m_dialog->Control(box.id));
            EXPECT_EQ(accessible->role(), QAccessible::ComboBox);
            EXPECT_EQ(accessible->text(QAccessible::Name), QString(box.name));
            EXPECT_EQ(accessible->text(QAccessible::Value), QString(box.name));
            EXPECT_EQ(accessible->childCount(), 1) << "its list";
            EXPECT_TRUE(
                accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
        }
    };
    // COM1 and 115200 are what the port and rate boxes show when this fixture's dialog starts.
    expectShown({{IDC_COM_PORT, "COM1"}, {IDC_BAUD_RATE, "115200"}});
    Connect();
    Choose(CMD_SET_BAUDRATE);
    // The parameter rate box shows 19200 when Set BaudRate is first chosen.
    expectShown({{IDC_COMMAND, "Set BaudRate"}, {IDC_PARAM_BAUD_RATE, "19200"}});
}

// Readers that follow label relations find the label; the parameter label serves the input that is there.
TEST_F(Names, EachLabelledInputHasItsLabelAsARelation) {
    // Returns the text of the first label relation's object, taken as a QLabel, or an empty string
    // when the input has no label relation.
    auto labelOf = [this](int id) {
        const auto relations = Accessible(m_dialog->Control(id))->relations(QAccessible::Label);
        return relations.isEmpty() ? QString() : static_cast<QLabel*>(relations.front().first->object())->text();
    };
    Connect();
    Choose(CMD_SET_BAUDRATE);
    // The relation carries the label's own text, colon included, unlike the accessible name.
    EXPECT_EQ(labelOf(IDC_COM_PORT), "Com Port :");
    EXPECT_EQ(labelOf(IDC_BAUD_RATE), "Baud Rate :");
    EXPECT_EQ(labelOf(IDC_COMMAND), "Command :");
    EXPECT_EQ(labelOf(IDC_PARAM_BAUD_RATE), "BaudRate :");
    Choose(CMD_WRITE_TEMPLATE);
    EXPECT_EQ(labelOf(IDC_PARAM), "Template No :");
    EXPECT_EQ(labelOf(IDC_TEMPLATE_PATH), "Template File Path :");
    // Write Template leaves the second path without a label, so it has no label relation at all.
    EXPECT_EQ(labelOf(IDC_SECOND_TEMPLATE_PATH), "");
}

}  // namespace
