#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "host/Beep.h"

// Message boxes, beeps and file dialogs: the real ones show windows; tests record them instead.

enum class MessageIcon { None, Warning, Error };

// The caption of the program's own message boxes (transport failures have theirs).
inline constexpr const char* kMessageCaption = "Tolvane";

struct FileDialogRequest {
    bool save = false;
    QStringList filters;  // display texts with their patterns, "Template File(*.fpt)"
    QString defaultSuffix;
    bool allowMultiple = false;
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
