#pragma once

#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

// The box for a close whose save failed: the general error box's look and text, with a
// second button that closes the program without saving, so that a settings file that cannot
// be written never keeps the program from ending. OK keeps the window open; the next close
// tries the whole save again. The box does not block the caller.
class SaveFailureBox {
public:
    static QString CloseWithoutSavingText() { return QStringLiteral("Close without saving"); }

    static QMessageBox* Show(const QString& message, QWidget* parent,
                             std::function<void()> closeWithoutSaving);
};
