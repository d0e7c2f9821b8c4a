#pragma once

class QWidget;

// The windows keep the places their layout gives every control, but the font on this machine
// may run wider than the one the layout was drawn with: each label, check box, radio button and
// push button of the window grows to the right until its whole caption fits, its left edge
// staying where it is. Nothing shrinks below its place. A wrapped label grows to its longest
// word; a label without text (a picture) is left alone.
void FitCaptionWidths(QWidget* window);

// Widens control to width; never narrows it.
void GrowTo(QWidget* control, int width);
