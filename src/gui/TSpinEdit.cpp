#include "gui/TSpinEdit.h"

#include "gui/StyleHintProxy.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <limits>

TSpinEdit::TSpinEdit(QWidget* parent) : QSpinBox(parent) {
    setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    setSingleStep(1);
    StyleHintProxy::Install(this, {{QStyle::SH_SpinBox_ClickAutoRepeatThreshold, kRepeatDelayMs},
                                   {QStyle::SH_SpinBox_ClickAutoRepeatRate, kRepeatIntervalMs}});
    m_lastText = lineEdit()->text();
    // The spin box rewrites its editor with signals blocked when the value is set, so both
    // paths are watched; NoteText() reports each new text once.
    connect(lineEdit(), &QLineEdit::textChanged, this, &TSpinEdit::NoteText);
    connect(this, &QSpinBox::valueChanged, this, &TSpinEdit::NoteText);
}

int32_t TSpinEdit::ValueOfText(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

bool TSpinEdit::AcceptsKey(int key, const QString& typed, const QString& decimalSeparator) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        return false;
    }
    if (typed.isEmpty() || typed == decimalSeparator) {
        return true;  // keys without a character (arrows, Home, Delete...) or the separator
    }
    for (const QChar c : typed) {
        const bool digit = c >= u'0' && c <= u'9';
        const bool sign = c == u'+' || c == u'-';
        const bool control = c.category() == QChar::Other_Control;
        if (!digit && !sign && !control) {
            return false;
        }
    }
    return true;
}

QValidator::State TSpinEdit::validate(QString& /*input*/, int& /*pos*/) const {
    // Every text stands; one that is not a whole number simply reads as 0.
    return QValidator::Acceptable;
}

int TSpinEdit::valueFromText(const QString& text) const {
    return ValueOfText(text);
}

QString TSpinEdit::textFromValue(int value) const {
    return QString::number(value);
}

void TSpinEdit::keyPressEvent(QKeyEvent* event) {
    if (!AcceptsKey(event->key(), event->text(), QLocale::system().decimalPoint())) {
        QApplication::beep();
        event->accept();
        return;
    }
    QSpinBox::keyPressEvent(event);
}

void TSpinEdit::NoteText() {
    const QString text = lineEdit()->text();
    if (text == m_lastText) {
        return;
    }
    m_lastText = text;
    Q_EMIT Change();
}
