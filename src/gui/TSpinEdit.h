#pragma once

#include <QSpinBox>
#include <QString>
#include <cstdint>

class QKeyEvent;

// Integer field with up and down buttons. It sets no bounds: any 32-bit value is kept as it
// is. Typing is limited to digits, the signs, the locale's decimal separator and control
// characters; any other key is refused with a beep. The value is the text read as a 32-bit
// signed integer, and any text that is not a whole number, the empty text included, reads as 0.
class TSpinEdit : public QSpinBox {
    Q_OBJECT

public:
    explicit TSpinEdit(QWidget* parent = nullptr);

    static int32_t ValueOfText(const QString& text);
    // Whether a key press may reach the editor. Enter is refused like any other character that
    // cannot be part of a number.
    static bool AcceptsKey(int key, const QString& typed, const QString& decimalSeparator);

    static constexpr int kRepeatDelayMs = 400;
    static constexpr int kRepeatIntervalMs = 100;

Q_SIGNALS:
    // The text changed, whether typed, stepped or set by the program.
    void Change();

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    int valueFromText(const QString& text) const override;
    QString textFromValue(int value) const override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void NoteText();

    QString m_lastText;
};
