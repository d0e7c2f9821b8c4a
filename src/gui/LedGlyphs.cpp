#include "gui/LedGlyphs.h"

#include <QLinearGradient>
#include <QPainter>
#include <array>

namespace LedGlyphs {
namespace {

const QColor Black(0, 0, 0);
const QColor White(255, 255, 255);
const QColor Grey(128, 128, 128);
const QColor Silver(192, 192, 192);
const QColor Olive(128, 128, 0);
const QColor Purple(128, 0, 128);

constexpr int LampKinds = 5;  // lkRedLight to lkPurpleLight

// Full colour of each lamp kind; the dark lens shows the same hue at half intensity.
QColor FullColour(TLedKind kind) {
    switch (kind) {
        case lkGreenLight:
            return {0, 255, 0};
        case lkBlueLight:
            return {0, 0, 255};
        case lkYellowLight:
            return {255, 255, 0};
        case lkPurpleLight:
            return {255, 0, 255};
        default:
            return {255, 0, 0};
    }
}

QColor HalfColour(TLedKind kind) {
    const QColor full = FullColour(kind);
    auto half = [](int component) { return component == 0 ? 0 : 128; };
    return {half(full.red()), half(full.green()), half(full.blue())};
}

// The yellow pair's dark lens is olive itself, so that pair sits on purple instead.
QColor Background(TLedKind kind) {
    return kind == lkYellowLight ? Purple : Olive;
}

QImage Canvas(QColor background) {
    QImage image(Size, Size, QImage::Format_RGB32);
    image.fill(background);
    return image;
}

// Discs are laid pixel by pixel around a pixel's centre, so that they are round and
// symmetric at this size and every pixel keeps one of a few exact colours, as in a 16-colour
// bitmap. A pattern brush stays aligned to the glyph's origin.
void Disc(QPainter& painter, QPoint centre, int radius, const QBrush& brush) {
    const int limit = radius * radius + radius;
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            if (dx * dx + dy * dy <= limit) {
                painter.fillRect(QRect(centre.x() + dx, centre.y() + dy, 1, 1), brush);
            }
        }
    }
}

void Ring(QPainter& painter, QPoint centre, int radius, const QBrush& fill) {
    painter.setPen(QPen(Black, 0));
    painter.setBrush(fill);
    painter.drawEllipse(QRect(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius));
}

constexpr QPoint Centre(7, 7);

QImage DrawLamp(TLedKind kind, bool lit) {
    QImage image = Canvas(Background(kind));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);

    QLinearGradient bezel(QPointF(2, 2), QPointF(12, 12));
    bezel.setColorAt(0, White);
    bezel.setColorAt(1, Grey);
    Ring(painter, Centre, 7, bezel);

    if (lit) {
        // Rim: the full colour dotted with its half intensity, then the clear lens inside.
        Disc(painter, Centre, 4, FullColour(kind));
        Disc(painter, Centre, 4, QBrush(HalfColour(kind), Qt::Dense4Pattern));
        Disc(painter, Centre, 3, FullColour(kind));
        painter.fillRect(QRect(5, 5, 2, 1), White);
    } else {
        Disc(painter, Centre, 4, Black);
        Disc(painter, Centre, 2, HalfColour(kind));
    }
    return image;
}

QImage DrawBulb(bool lit) {
    const QColor glass = lit ? QColor(255, 255, 0) : Silver;
    QImage image = Canvas(Olive);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);

    if (lit) {
        painter.setPen(QPen(QColor(255, 255, 0), 0));
        painter.drawLine(7, 0, 7, 1);    // up
        painter.drawLine(0, 6, 1, 6);    // left
        painter.drawLine(13, 6, 14, 6);  // right
        painter.drawLine(2, 1, 3, 2);    // upper left
        painter.drawLine(12, 1, 11, 2);  // upper right
        painter.drawLine(1, 11, 2, 10);  // lower left
        painter.drawLine(13, 11, 12, 10);
    }
    Ring(painter, QPoint(7, 6), 4, glass);
    painter.fillRect(QRect(5, 4, 1, 2), White);

    // Screw base below the glass.
    painter.setPen(QPen(Black, 0));
    painter.setBrush(Silver);
    painter.drawRect(QRect(5, 10, 4, 3));
    painter.setPen(QPen(Grey, 0));
    painter.drawLine(6, 11, 7, 11);
    painter.setPen(QPen(Black, 0));
    painter.drawLine(6, 14, 8, 14);
    return image;
}

std::array<QImage, 2 * (LampKinds + 1)> DrawAll() {
    std::array<QImage, 2 * (LampKinds + 1)> glyphs;
    for (int kind = 0; kind < LampKinds; ++kind) {
        glyphs[2 * kind] = DrawLamp(static_cast<TLedKind>(kind), false);
        glyphs[2 * kind + 1] = DrawLamp(static_cast<TLedKind>(kind), true);
    }
    glyphs[2 * lkBulb] = DrawBulb(false);
    glyphs[2 * lkBulb + 1] = DrawBulb(true);
    return glyphs;
}

}  // namespace

QImage Glyph(TLedKind kind, bool lit) {
    static const std::array<QImage, 2 * (LampKinds + 1)> glyphs = DrawAll();
    if (kind < lkRedLight || kind > lkBulb) {
        return {};
    }
    return glyphs[2 * static_cast<size_t>(kind) + (lit ? 1 : 0)];
}

QColor LitColour(TLedKind kind) {
    return FullColour(kind);
}

QImage WithAutoTransparency(const QImage& image) {
    if (image.isNull()) {
        return {};
    }
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb transparent = result.pixel(0, result.height() - 1);
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            if (line[x] == transparent) {
                line[x] = qRgba(0, 0, 0, 0);
            }
        }
    }
    return result;
}

}  // namespace LedGlyphs
