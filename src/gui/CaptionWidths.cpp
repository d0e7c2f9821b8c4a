#include "gui/CaptionWidths.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

namespace {

// A push button's caption sits in the style's contents area, inside the frame: the button
// needs the caption's width plus what the frame takes. (Its size hint would add the style's
// minimum width of a button, which the layout does not want.)
int PushButtonWidth(const QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    if (button->autoDefault() || button->isDefault()) {
        option.features |= QStyleOptionButton::AutoDefaultButton;
    }
    const int frame =
        button->width() -
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    QString shown = button->text();
    shown.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(u'&').replace(u'\x01', u'&');
    return button->fontMetrics().horizontalAdvance(shown) + frame;
}

}  // namespace

void FitCaptionWidths(QWidget* window) {
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->frameShape() != QFrame::NoFrame || label->text().isEmpty()) {
            continue;
        }
        const int needed =
            label->wordWrap() ? label->minimumSizeHint().width() : label->sizeHint().width();
        GrowTo(label, needed);
    }
    for (QCheckBox* box : window->findChildren<QCheckBox*>()) {
        GrowTo(box, box->sizeHint().width());
    }
    for (QRadioButton* button : window->findChildren<QRadioButton*>()) {
        GrowTo(button, button->sizeHint().width());
    }
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        GrowTo(button, PushButtonWidth(button));
    }
}

void GrowTo(QWidget* control, int width) {
    control->resize(std::max(control->width(), width), control->height());
}
