#pragma once

#include <QRect>
#include <QSize>

class QWidget;

enum class Side { Right, Left, Below, Above };

// Puts a companion window beside the dialog, never over it, and clear of `clear` (another companion)
// wherever a side allows: whole on the screen on the preferred side, else on another (right, left, below,
// above); else made smaller, down to its smallest size, on the side where it comes out largest; else at
// its smallest, beside the dialog and past the edge of the screen.
void PlaceBeside(QWidget& window, const QWidget& dialog, Side preferred = Side::Right, const QWidget* clear = nullptr);

// A dialog with companion windows opens in the top left corner of its screen, so that the room right of it
// and below it is theirs.
void MakeRoomForCompanions(QWidget& dialog);

// The same as PlaceBeside for rectangles in screen coordinates, frames included: where the window's frame goes.
QRect PlaceBeside(const QRect& screen, const QRect& dialog, QSize wanted, QSize smallest, Side preferred,
                  const QRect& clear = {});
