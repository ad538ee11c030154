/*
 * Chooses where a companion window goes beside a dialog. The rectangle version tries the sides in
 * order at the wanted size. It then shrinks the window to each side's room, never below the
 * smallest size, and keeps the largest that fits. As a last resort it uses the smallest size past
 * the screen edge. The widget version passes in frame-inclusive rectangles from the dialog's
 * screen and applies the result.
 */
#include "console/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace {

constexpr int kGap = 12;

int Area(const QRect& rect) {
    return rect.isValid() ? rect.width() * rect.height() : 0;
}

// Along the dialog's side the window is lined up with it, and kept on the screen where it can be.
int LinedUp(int start, int length, int low, int high) {
    // Aligned with the dialog's start, but pulled back so the end stays at or before high: with
    // low 0, high 1919, length 800 and start 1500, the result is 1120; if the window is longer
    // than the range, it starts at low.
    return std::clamp(start, low, std::max(low, high + 1 - length));
}

}  // namespace

QRect PlaceBeside(const QRect& screen, const QRect& dialog, QSize wanted, QSize smallest, Side preferred,
                  const QRect& clear) {
    std::vector<Side> order = {preferred};
    for (const Side side : {Side::Right, Side::Left, Side::Below, Side::Above}) {
        if (side != preferred) {
            order.push_back(side);
        }
    }
    auto room = [&](Side side) {
        switch (side) {
            case Side::Right:
                // right() is left + width - 1, so a dialog right of 999 on a screen right of 1919
                // leaves 1919 - 999 - 12 = 908 pixels.
                return QSize(screen.right() - dialog.right() - kGap, screen.height());
            case Side::Left:
                return QSize(dialog.left() - kGap - screen.left(), screen.height());
            case Side::Below:
                return QSize(screen.width(), screen.bottom() - dialog.bottom() - kGap);
            case Side::Above:
                break;
        }
        return QSize(screen.width(), dialog.top() - kGap - screen.top());
    };
    auto beside = [&](Side side, QSize size) {
        const int x = LinedUp(dialog.left(), size.width(), screen.left(), screen.right());
        const int y = LinedUp(dialog.top(), size.height(), screen.top(), screen.bottom());
        switch (side) {
            case Side::Right:
                return QRect(QPoint(dialog.right() + 1 + kGap, y), size);
            case Side::Left:
                return QRect(QPoint(dialog.left() - kGap - size.width(), y), size);
            case Side::Below:
                return QRect(QPoint(x, dialog.bottom() + 1 + kGap), size);
            case Side::Above:
                break;
        }
        return QRect(QPoint(x, dialog.top() - kGap - size.height()), size);
    };
    // An empty clear rectangle intersects nothing, so every on-screen placement then fits.
    auto fits = [&](const QRect& placed) { return screen.contains(placed) && !placed.intersects(clear); };

    for (const Side side : order) {
        if (const QRect placed = beside(side, wanted); fits(placed)) {
            return placed;
        }
    }
    QRect largest;
    for (const Side side : order) {
        // Growing back to the smallest size may overflow the room again, and fits then rejects
        // that placement.
        const QSize size = wanted.boundedTo(room(side)).expandedTo(smallest);
        if (const QRect placed = beside(side, size); fits(placed) && Area(placed) > Area(largest)) {
            largest = placed;
        }
    }
    if (largest.isValid()) {
        return largest;
    }
    // Past the edge, on the roomiest side that keeps it clear, or else on the roomiest side.
    std::stable_sort(order.begin(), order.end(),
                     [&](Side a, Side b) { return Area(QRect(QPoint(), room(a))) > Area(QRect(QPoint(), room(b))); });
    // stable_sort keeps the earlier order among sides that have equal room.
    for (const Side side : order) {
        if (const QRect placed = beside(side, smallest); !placed.intersects(clear)) {
            return placed;
        }
    }
    return beside(order.front(), smallest);
}

void PlaceBeside(QWidget& window, const QWidget& dialog, Side preferred, const QWidget* clear) {
    const QScreen* screen = dialog.screen() != nullptr ? dialog.screen() : QGuiApplication::primaryScreen();
    // Before it is shown the window has no frame yet: it will get one like the dialog's.
    const QSize frame = dialog.frameGeometry().size() - dialog.geometry().size();
    const QSize smallest = window.minimumSizeHint().expandedTo(window.minimumSize());
    const QRect placed = PlaceBeside(screen->availableGeometry(), dialog.frameGeometry(),
                                     window.size().expandedTo(smallest) + frame, smallest + frame, preferred,
                                     clear != nullptr && clear->isVisible() ? clear->frameGeometry() : QRect());
    window.move(placed.topLeft());
    window.resize(placed.size() - frame);
}

void MakeRoomForCompanions(QWidget& dialog) {
    const QScreen* screen = dialog.screen() != nullptr ? dialog.screen() : QGuiApplication::primaryScreen();
    dialog.move(screen->availableGeometry().topLeft());
}
