/*
 * Builds the program's message box so that words containing a slash stay on one line, using word
 * joiners. The accessible names keep the plain text, and joiners are stripped from clipboard
 * copies taken from the box. WithUnbrokenPaths walks the text word by word and copies whitespace
 * unchanged. The constructor applies it to the main and detail text and watches the clipboard for
 * as long as the box exists.
 */
#include "console/PromptBox.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

namespace {

// U+2060, a zero-width character across which no line break is allowed.
constexpr QChar kWordJoiner(0x2060);

QMessageBox::Icon BoxIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

// A screen reader reads the label's text as given, without the joiners.
void ReadAsGiven(QLabel* label, const QString& text) {
    if (label != nullptr) {
        label->setAccessibleName(text);
    }
}

}  // namespace

QString WithUnbrokenPaths(const QString& text) {
    QString shown;
    shown.reserve(text.size() + text.count(QChar('/')) * 2);
    qsizetype wordStart = 0;
    while (wordStart < text.size()) {
        qsizetype wordEnd = wordStart;
        while (wordEnd < text.size() && !text[wordEnd].isSpace()) {
            ++wordEnd;
        }
        const QStringView word = QStringView(text).mid(wordStart, wordEnd - wordStart);
        const bool path = word.contains(QChar('/'));
        for (qsizetype at = 0; at < word.size(); ++at) {
            shown += word[at];
            const bool breakable = word[at] == QChar('/') || word[at] == QChar('-');
            // No joiner follows a word's last character: in "/dev/" only the first slash gets one,
            // while the closing slash is left bare.
            if (path && breakable && at + 1 < word.size()) {
                shown += kWordJoiner;
            }
        }
        while (wordEnd < text.size() && text[wordEnd].isSpace()) {
            shown += text[wordEnd++];
        }
        wordStart = wordEnd;
    }
    return shown;
}

PromptBox::PromptBox(const QString& text, const QString& caption, MessageIcon icon, const QString& detail)
    : QMessageBox(BoxIcon(icon), caption, WithUnbrokenPaths(text), QMessageBox::Ok) {
    // These are Qt's object names for the box's labels; when one is not found, findChild gives
    // null and ReadAsGiven does nothing.
    ReadAsGiven(findChild<QLabel*>("qt_msgbox_label"), text);
    if (!detail.isEmpty()) {
        setInformativeText(WithUnbrokenPaths(detail));
        ReadAsGiven(findChild<QLabel*>("qt_msgbox_informativelabel"), detail);
    }
    // What is copied or selected from the box is put back without the joiners, so that a path pasted into
    // a shell is the path.
    const QString shown = this->text() + '\n' + informativeText();
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [shown](QClipboard::Mode mode) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        const QString copied = clipboard->text(mode);
        // Only a copy that has a joiner and is part of this box's text is rewritten. The cleaned
        // text has no joiner, so the change that setText itself causes leaves it alone.
        if (copied.contains(kWordJoiner) && shown.contains(copied)) {
            clipboard->setText(QString(copied).remove(kWordJoiner), mode);
        }
    });
}
