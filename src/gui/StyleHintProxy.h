#pragma once

#include <QHash>
#include <QProxyStyle>
#include <initializer_list>
#include <utility>

class QWidget;

// A style that answers a few style hints with fixed values and leaves everything else to the
// application's style. Install() gives one widget its own instance, owned by that widget.
class StyleHintProxy : public QProxyStyle {
    Q_OBJECT

public:
    using Hints = std::initializer_list<std::pair<QStyle::StyleHint, int>>;

    static void Install(QWidget* widget, Hints hints);

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

private:
    explicit StyleHintProxy(Hints hints);

    QHash<int, int> m_hints;
};
