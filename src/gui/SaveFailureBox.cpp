/*
 * Opens a non-blocking critical box with OK and a destructive extra button. Only a click on that
 * button runs the caller's closeWithoutSaving. The box deletes itself once closed.
 */
#include "gui/SaveFailureBox.h"

#include "base/ApplicationTitle.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

QMessageBox* SaveFailureBox::Show(const QString& message, QWidget* parent,
                                  std::function<void()> closeWithoutSaving) {
    auto* box = new QMessageBox(QMessageBox::Critical,
                                ApplicationTitle(QCoreApplication::applicationFilePath()),
                                ErrorBoxText(message), QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* leave = box->addButton(CloseWithoutSavingText(), QMessageBox::DestructiveRole);
    // Enter and Escape keep the window: leaving without the settings takes a deliberate click.
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    QObject::connect(
        leave, &QPushButton::clicked, box,
        [closeWithoutSaving = std::move(closeWithoutSaving)] { closeWithoutSaving(); });
    box->open();
    return box;
}
