#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <exception>
#include <functional>

class QMessageBox;
class QWidget;

// The box for an error that escapes a handler: error icon, the application's title, and the
// message with the full-stop rule. The box does not block the caller, and an error whose box is
// still open is not shown a second time, so a repeating failure cannot stack boxes.
// One instance lives as a child of the application object.
class GeneralErrorBox : public QObject {
    Q_OBJECT

public:
    static void Show(const QString& message, QWidget* parent = nullptr);
    static void Show(const std::exception& error, QWidget* parent = nullptr);
    // The same box for an error the program cannot go on after: dismissed runs once it is
    // closed, or at once when a box with the same text is open already.
    static void Show(const QString& message, QWidget* parent, std::function<void()> dismissed);

    // The message boxes open right now (for tests).
    static int OpenCount();

private:
    using QObject::QObject;
    static GeneralErrorBox& Instance();
    // The box opened; null when one with the same text is open already.
    QMessageBox* Open(const QString& text, QWidget* parent);

    QSet<QString> m_openTexts;
};

// Runs a handler; an error that escapes it goes to the general error box and the program goes
// on with the next event.
template <typename Handler>
void Guarded(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        GeneralErrorBox::Show(error);
    }
}
