/*
 * Draws the program's icons with QPainter on a grid of 16 units scaled to each pixmap, so one
 * drawing serves 16, 32 and 64 pixels. IconOf gathers the three sizes into one QIcon.
 * ApplicationIcon uses the green lamp, and MarkedApplicationIcon uses the caller's colour with a
 * black ring. The envelope picture is a fixed 21 by 17 pixel drawing.
 */
#include "gui/ApplicationPictures.h"

#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kOwnLamp(0, 220, 0);
constexpr QPointF kLampCentre(11, 5);  // in sixteenths of the icon

QPixmap ApplicationPixmap(int size, const QColor& lamp, bool ringed) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 32 pixels a unit is 2 pixels: the square spans 1 to 31 with corners of radius 6.
    const qreal unit = size / 16.0;
    painter.setBrush(QColor(30, 60, 110));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(0.5 * unit, 0.5 * unit, 15 * unit, 15 * unit), 3 * unit,
                            3 * unit);
    // A lit lamp over three lines of a log file.
    painter.setPen(QPen(Qt::white, 1.2 * unit, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(3 * unit, 5 * unit), QPointF(7 * unit, 5 * unit));
    painter.drawLine(QPointF(3 * unit, 8.5 * unit), QPointF(13 * unit, 8.5 * unit));
    painter.drawLine(QPointF(3 * unit, 12 * unit), QPointF(13 * unit, 12 * unit));
    painter.setPen(Qt::NoPen);
    if (ringed) {
        painter.setBrush(Qt::black);
        // The black disc has a radius 0.8 units larger than the lamp drawn over it, which leaves a
        // ring; both are centred at (11, 5) units.
        painter.drawEllipse(kLampCentre * unit, 3.4 * unit, 3.4 * unit);
    }
    painter.setBrush(lamp);
    painter.drawEllipse(kLampCentre * unit, 2.6 * unit, 2.6 * unit);
    return pixmap;
}

QIcon IconOf(const QColor& lamp, bool ringed) {
    QIcon icon;
    // Three sizes let the icon pick a drawn pixmap near the size it is shown at.
    for (const int size : {16, 32, 64}) {
        icon.addPixmap(ApplicationPixmap(size, lamp, ringed));
    }
    return icon;
}

}  // namespace

QIcon ApplicationIcon() {
    return IconOf(kOwnLamp, false);
}

QIcon MarkedApplicationIcon(const QColor& mark) {
    return IconOf(mark, true);
}

QPixmap EmailIndicatorPicture() {
    QPixmap pixmap(21, 17);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const QRectF envelope(2.5, 3.5, 16, 10);
    painter.setPen(QPen(QColor(60, 60, 60), 1));
    painter.setBrush(QColor(255, 250, 220));
    painter.drawRect(envelope);
    QPainterPath flap;
    flap.moveTo(envelope.topLeft());
    // The flap's point sits 6 pixels below the envelope's top edge, at its middle.
    flap.lineTo(envelope.center().x(), envelope.top() + 6);
    flap.lineTo(envelope.topRight());
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(flap);
    return pixmap;
}
