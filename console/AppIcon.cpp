/*
 * Paints the icon with QPainter into a transparent square pixmap for each size, and gathers the 16
 * and 32 pixel pixmaps into one QIcon.
 */
#include "console/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap Draw(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1f, 0x3a, 0x5f));
    painter.drawRoundedRect(QRectF(0.5, 0.5, size - 1.0, size - 1.0), size / 6.0, size / 6.0);
    QPen ridge(QColor(0x9f, 0xe0, 0xc0));
    ridge.setWidthF(size / 16.0);
    ridge.setCapStyle(Qt::RoundCap);
    painter.setPen(ridge);
    painter.setBrush(Qt::NoBrush);
    const QPointF centre(size / 2.0, size * 0.58);
    // Four arcs share one centre below the middle. Ring n has radius 0.09·size·n, starts at (20 −
    // 5n)° and sweeps (140 + 10n)°; QPainter counts angles in sixteenths of a degree. Ring 1 at
    // size 32, for example, has radius 2.88, starts at 15° and sweeps 150°.
    for (int ring = 1; ring <= 4; ++ring) {
        const double radius = size * 0.09 * ring;
        const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
        painter.drawArc(box, 16 * (20 - ring * 5), 16 * (140 + ring * 10));
    }
    return pixmap;
}

}  // namespace

QIcon MakeAppIcon() {
    QIcon icon;
    icon.addPixmap(Draw(16));
    icon.addPixmap(Draw(32));
    return icon;
}
