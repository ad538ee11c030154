#pragma once

#include <deque>
#include <vector>

#include "console/Prompts.h"

// Keeps every message, beep and file-dialog request instead of showing them; never blocks. File
// dialogs answer from a queue the test fills; a null string, or nothing queued, is a cancel.
class RecordingPrompts : public Prompts {
public:
    struct Message {
        QString text;
        QString caption;
        MessageIcon icon;
        QString detail;
    };

    void MessageBox(const QString& text, const QString& caption, MessageIcon icon, const QString& detail) override {
        messages.push_back({text, caption, icon, detail});
    }
    void MessageBeep(Beep kind) override { beeps.push_back(kind); }
    std::optional<QString> ChooseFile(const FileDialogRequest& request) override {
        fileRequests.push_back(request);
        if (fileChoices.empty()) {
            return std::nullopt;
        }
        const QString choice = fileChoices.front();
        fileChoices.pop_front();
        if (choice.isNull()) {
            return std::nullopt;
        }
        return choice;
    }

    QStringList Texts() const {
        QStringList texts;
        for (const Message& message : messages) {
            texts << message.text;
        }
        return texts;
    }
    void Clear() {
        messages.clear();
        beeps.clear();
        fileRequests.clear();
    }

    std::vector<Message> messages;
    std::vector<Beep> beeps;
    std::vector<FileDialogRequest> fileRequests;
    std::deque<QString> fileChoices;
};
