#pragma once

#include <QMessageBox>

#include "console/Prompts.h"

// The program's message box. Its text is shown as given, except that a path or an address in it is
// never broken across two lines ("/dev/" and "ttyUSB0"); a screen reader and a copy of a selection get
// the text exactly as given.
class PromptBox : public QMessageBox {
public:
    PromptBox(const QString& text, const QString& caption, MessageIcon icon, const QString& detail);
};

// The text as shown: in each word that holds a '/', a word joiner after every character the line
// breaker may break after ('/' and '-'), so the word stays on one line.
QString WithUnbrokenPaths(const QString& text);
