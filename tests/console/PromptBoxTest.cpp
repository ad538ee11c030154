// The program's message box on the offscreen platform: a path in its text is never broken across two
// lines, while what is read and copied from it stays the text as given.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>
#include <QTextLayout>

#include "console/PromptBox.h"
#include "serial/OpenFailure.h"

namespace {

const QString kPath = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

// Where each line after the first begins when the text is laid out in the label's font and width.
QList<qsizetype> LineBreaks(const QString& text, const QLabel& label) {
    QTextLayout layout(text, label.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<qsizetype> breaks;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label.contentsRect().width());
        if (line.textStart() > 0) {
            breaks.push_back(line.textStart());
        }
    }
    layout.endLayout();
    return breaks;
}

bool BreaksInside(const QList<qsizetype>& breaks, qsizetype begin, qsizetype end) {
    return std::any_of(breaks.begin(), breaks.end(), [&](qsizetype at) { return at > begin && at < end; });
}

TEST(PromptBox, PathsAndAddressesAreJoinedWhereTheyCouldBreakAndNothingElseIs) {
    struct Case {
        QString text;
        QString shown;
    };
    const QString j(QChar(0x2060));
    for (const Case& c : {
             Case{"Failed to open COM1 port!", "Failed to open COM1 port!"},
             Case{"Permission denied on /dev/ttyUSB0. Add", "Permission denied on /" + j + "dev/" + j + "ttyUSB0. Add"},
             Case{"--port COM3=rfc2217://door-1:2001 (sudo usermod -aG dialout)",
                  "--port COM3=rfc2217:/" + j + "/" + j + "door-" + j + "1:2001 (sudo usermod -aG dialout)"},
             Case{"a/ b\n\t/c", "a/ b\n\t/" + j + "c"},
         }) {
        EXPECT_EQ(WithUnbrokenPaths(c.text), c.shown) << c.text.toStdString();
    }
}

// Words before the path move it along the line until, as shown by Qt alone, it would break inside.
TEST(PromptBox, APathIsNeverBrokenAcrossLinesAndIsReadAndCopiedAsGiven) {
    bool wouldHaveBroken = false;
    for (int words = 0; words < 30; ++words) {
        const QString detail = QString("word ").repeated(words) +
                               QString::fromStdString(PermissionAdvice(kPath.toStdString(), 0660, "dialout"));
        PromptBox box("Failed to open COM1 port!", "Tolvane", MessageIcon::Warning, detail);
        box.show();
        auto* label = box.findChild<QLabel*>("qt_msgbox_informativelabel");
        ASSERT_NE(label, nullptr);
        ASSERT_TRUE(label->wordWrap());

        const qsizetype begin = detail.indexOf(kPath);
        wouldHaveBroken |= BreaksInside(LineBreaks(detail, *label), begin, begin + kPath.size());
        const QString shown = label->text();
        const qsizetype shownBegin = shown.indexOf(WithUnbrokenPaths(kPath));
        ASSERT_GE(shownBegin, 0);
        EXPECT_FALSE(BreaksInside(LineBreaks(shown, *label), shownBegin, shownBegin + WithUnbrokenPaths(kPath).size()))
            << words << " words before it";
        EXPECT_EQ(label->accessibleName(), detail);

        label->setSelection(0, static_cast<int>(shown.size()));
        QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), detail);
    }
    EXPECT_TRUE(wouldHaveBroken) << "no width at which the plain text broke inside the path";
}

}  // namespace
