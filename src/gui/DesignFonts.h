#pragma once

// The windows name the fonts their layout was drawn with: Arial and MS Sans Serif at 8 points,
// and Courier New for the debug window. Where such a family is not installed (a fresh Wine
// prefix has none of them), the font database would take the first family that covers the
// script, which may be a math or symbol font, wide and with lines taller than the boxes, so that
// captions are cut and the text of the edit boxes falls outside them. Stand-ins are named
// instead: first the fonts made with the same widths, then common fonts of the desktop; the
// same for the families the system names for menus and message boxes. Call once, after the
// application object exists.
void SubstituteMissingDesignFonts();
