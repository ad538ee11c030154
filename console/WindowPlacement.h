#pragma once

class QWidget;

enum class Side { Right, Below };

// Puts a companion window beside the dialog where it fits on the dialog's screen: on the side preferred,
// else on the others (right, left, below), else as near as the screen allows, always wholly on the screen.
void PlaceBeside(QWidget& window, const QWidget& dialog, Side preferred = Side::Right);
