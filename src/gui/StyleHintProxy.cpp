/*
 * Overrides chosen style hints for one widget. The constructor copies the pairs into a hash, and
 * styleHint answers from that hash before falling back to the base style.
 */
#include "gui/StyleHintProxy.h"

#include <QApplication>
#include <QStyleFactory>
#include <QWidget>

StyleHintProxy::StyleHintProxy(Hints hints)
    // The proxy owns its base: a fresh instance of the style the application runs with.
    : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {
    // A hint listed twice keeps its last value, because insert replaces the earlier one.
    for (const auto& [hint, value] : hints) {
        m_hints.insert(hint, value);
    }
}

void StyleHintProxy::Install(QWidget* widget, Hints hints) {
    auto* style = new StyleHintProxy(hints);
    // As the widget's child, the style is deleted together with the widget.
    style->setParent(widget);
    widget->setStyle(style);
}

int StyleHintProxy::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                              QStyleHintReturn* returnData) const {
    const auto fixed = m_hints.constFind(hint);
    if (fixed != m_hints.constEnd()) {
        return fixed.value();
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
