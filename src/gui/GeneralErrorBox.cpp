/*
 * Shows non-blocking critical message boxes, at most one for each distinct text. Show formats the
 * message and goes through Instance, which finds or creates the one object under the application.
 * Open records each text in a set and drops it when that text's box is destroyed.
 */
#include "gui/GeneralErrorBox.h"

#include "base/ApplicationTitle.h"
#include "base/Exception.h"

#include <QCoreApplication>
#include <QMessageBox>

GeneralErrorBox& GeneralErrorBox::Instance() {
    auto* existing = QCoreApplication::instance()->findChild<GeneralErrorBox*>(
        QString(), Qt::FindDirectChildrenOnly);
    // The new object is parented to the application, so the next findChild returns this same
    // object.
    return existing ? *existing : *new GeneralErrorBox(QCoreApplication::instance());
}

void GeneralErrorBox::Show(const QString& message, QWidget* parent) {
    Instance().Open(ErrorBoxText(message), parent);
}

void GeneralErrorBox::Show(const std::exception& error, QWidget* parent) {
    Show(ExceptionMessage(error), parent);
}

void GeneralErrorBox::Show(const QString& message, QWidget* parent,
                           std::function<void()> dismissed) {
    QMessageBox* box = Instance().Open(ErrorBoxText(message), parent);
    if (box == nullptr) {
        // No box was opened, so no box will ever finish; the callback runs now instead.
        dismissed();
        return;
    }
    connect(box, &QDialog::finished, box, [dismissed = std::move(dismissed)] { dismissed(); });
}

int GeneralErrorBox::OpenCount() {
    return static_cast<int>(Instance().m_openTexts.size());
}

QMessageBox* GeneralErrorBox::Open(const QString& text, QWidget* parent) {
    if (m_openTexts.contains(text)) {
        return nullptr;
    }
    m_openTexts.insert(text);
    auto* box = new QMessageBox(QMessageBox::Critical,
                                ApplicationTitle(QCoreApplication::applicationFilePath()), text,
                                QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // WA_DeleteOnClose makes closing destroy the box, and that frees its text for a new box.
    connect(box, &QObject::destroyed, this, [this, text] { m_openTexts.remove(text); });
    box->open();
    return box;
}
