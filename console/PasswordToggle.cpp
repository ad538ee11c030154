/*
 * Adds a checkable eye action at the trailing end of a line edit, which switches the edit between
 * masked and plain echo. The constructor makes the object a child of the edit and hides the
 * action. Offer shows the action for a password and resets it to off on every call. Toggling then
 * reaches Show, which sets the echo mode.
 */
#include "console/PasswordToggle.h"

#include <QAction>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// An eye; struck through while the password is hidden.
QPixmap DrawEye(int size, bool struck) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0x40, 0x40, 0x40));
    pen.setWidthF(size / 12.0);
    painter.setPen(pen);
    const double middle = size / 2.0;
    QPainterPath outline;
    outline.moveTo(size * 0.08, middle);
    outline.quadTo(middle, size * 0.12, size * 0.92, middle);
    outline.quadTo(middle, size * 0.88, size * 0.08, middle);
    painter.drawPath(outline);
    painter.setBrush(pen.color());
    painter.drawEllipse(QPointF(middle, middle), size * 0.14, size * 0.14);
    if (struck) {
        painter.drawLine(QPointF(size * 0.15, size * 0.85), QPointF(size * 0.85, size * 0.15));
    }
    return pixmap;
}

QIcon EyeIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32}) {
        // Off (unchecked, masked) gets the struck eye and On the open eye; with three sizes, Qt
        // can pick the one nearest the edit's icon size.
        icon.addPixmap(DrawEye(size, true), QIcon::Normal, QIcon::Off);
        icon.addPixmap(DrawEye(size, false), QIcon::Normal, QIcon::On);
    }
    return icon;
}

}  // namespace

PasswordToggle::PasswordToggle(QLineEdit& edit) : QObject(&edit), m_edit(edit) {
    m_action = m_edit.addAction(EyeIcon(), QLineEdit::TrailingPosition);
    m_action->setCheckable(true);
    m_action->setText("Show password");
    m_action->setToolTip("Show the password as it is typed");
    m_action->setVisible(false);
    connect(m_action, &QAction::toggled, this, [this](bool shown) { Show(shown); });
}

void PasswordToggle::Offer(bool password) {
    // Unchecking may emit toggled and so call Show; the echo mode set on the next line holds
    // either way.
    m_action->setChecked(false);
    m_action->setVisible(password);
    m_edit.setEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
}

void PasswordToggle::Show(bool shown) {
    m_edit.setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
}
