#pragma once

#include "app/MqttSettingsEditor.h"

#include <QDialog>
#include <memory>

namespace Ui {
class MqttDialog;
}

// The MQTT dialog: every [MQTT] setting, and a test that publishes one message with the values
// as typed. OK applies the values (the publisher starts over with them); Cancel and the close
// box change nothing. The test runs without holding up any window, and its outcome stays shown
// until the next test.
class MqttDialog : public QDialog {
    Q_OBJECT

public:
    MqttDialog(MqttSettingsEditor& editor, QWidget* parent = nullptr);
    ~MqttDialog() override;

    // Fills the controls from the settings and opens the dialog modal to its parent window,
    // without blocking the caller.
    void ShowModal();
    // Where the password is kept, when the user should know; empty while all is well.
    void ShowCredentialStatus(const QString& text);

private:
    void FormShow();
    void btnTestClick();
    void btnOKClick();
    void TestDone(const QString& text);
    MqttDialogValues Values() const;

    std::unique_ptr<Ui::MqttDialog> m_ui;
    MqttSettingsEditor& m_editor;
};
