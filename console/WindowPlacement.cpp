#include "console/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

void PlaceBeside(QWidget& window, const QWidget& dialog, Side preferred) {
    constexpr int kGap = 12;
    const QScreen* screen = dialog.screen() != nullptr ? dialog.screen() : QGuiApplication::primaryScreen();
    const QRect room = screen->availableGeometry();
    const QRect anchor = dialog.frameGeometry();
    // The frame adds a little to the window's own size once it is shown; count it in.
    const QSize size = window.frameGeometry().size().expandedTo(window.sizeHint());
    const QPoint right(anchor.right() + kGap, anchor.top());
    const QPoint left(anchor.left() - kGap - size.width(), anchor.top());
    const QPoint below(anchor.left(), anchor.bottom() + kGap);
    const QPoint candidates[] = {preferred == Side::Below ? below : right, left,
                                 preferred == Side::Below ? right : below};
    QPoint chosen(room.right() - size.width(), anchor.top());
    for (const QPoint& candidate : candidates) {
        if (room.contains(QRect(candidate, size))) {
            chosen = candidate;
            break;
        }
    }
    chosen.setX(std::clamp(chosen.x(), room.left(), std::max(room.left(), room.right() - size.width())));
    chosen.setY(std::clamp(chosen.y(), room.top(), std::max(room.top(), room.bottom() - size.height())));
    window.move(chosen);
}
