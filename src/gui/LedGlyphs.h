#pragma once

#include "gui/TLedKind.h"

#include <QColor>
#include <QImage>

// The lamp's glyphs: 15 × 15 drawings, one lit and one dark per kind, on a background colour
// that fills everything outside the drawing (olive, or purple for the yellow pair, so that the
// background never matches a colour of the lamp itself).
namespace LedGlyphs {

inline constexpr int Size = 15;

// The glyph of a kind, with its background colour still in place; empty for lkCustom. The
// twelve glyphs are drawn once per process and shared.
QImage Glyph(TLedKind kind, bool lit);

// The colour of a lit lamp of a kind; red for kinds that have no single colour.
QColor LitColour(TLedKind kind);

// A copy in which every pixel of the colour of the bottom-left pixel is fully transparent;
// an empty image stays empty.
QImage WithAutoTransparency(const QImage& image);

}  // namespace LedGlyphs
