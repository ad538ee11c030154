#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "command/Beep.h"

// Message boxes, beeps and file dialogs: the real ones show windows; tests record them instead.

enum class MessageIcon { None, Warning, Error };

// The caption of the program's own message boxes (transport failures have theirs).
inline constexpr const char* kMessageCaption = "Tolvane";

// One entry of a file dialog's list of file types: the text the operator reads, and the files it lists.
struct FileFilter {
    QString text;     // "All Files (*.*)"
    QString pattern;  // "*": every file, with a dot in its name or not
    bool operator==(const FileFilter&) const = default;
};

struct FileDialogRequest {
    bool save = false;
    QList<FileFilter> filters;
    QString defaultSuffix;
    bool allowMultiple = false;
    QString startFolder;  // where the dialog opens; empty: the working folder
};

class Prompts {
public:
    virtual ~Prompts() = default;
    // A box with an OK button and no owner; returns when the operator has closed it. detail, when
    // given, is shown under the text.
    virtual void MessageBox(const QString& text, const QString& caption, MessageIcon icon,
                            const QString& detail = {}) = 0;
    virtual void MessageBeep(Beep kind) = 0;
    // The path the file dialog reports, or nothing when the operator cancels it.
    virtual std::optional<QString> ChooseFile(const FileDialogRequest& request) = 0;
};

class QtPrompts : public Prompts {
public:
    void MessageBox(const QString& text, const QString& caption, MessageIcon icon, const QString& detail) override;
    void MessageBeep(Beep kind) override;
    std::optional<QString> ChooseFile(const FileDialogRequest& request) override;
};
