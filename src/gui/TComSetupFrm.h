#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>

class TComComboBox;
class TComPort;
namespace Ui {
class TComSetupFrm;
}

// The port setup dialog: port name, baud rate, data bits, stop bits, parity and flow-control
// preset of one port. The choices reach the port only through ApplySettings (on OK).
class TComSetupFrm : public QDialog {
    Q_OBJECT

public:
    explicit TComSetupFrm(QWidget* parent = nullptr);
    ~TComSetupFrm() override;

    TComSetupFrm(const TComSetupFrm&) = delete;
    TComSetupFrm& operator=(const TComSetupFrm&) = delete;

    // Gives every box the port, Combo1 to Combo6, then selects the port's current values
    // again in the same order.
    void SetComPort(TComPort* port);
    TComPort* ComPort() const;

    // Writes every box's pending value into the port, port name first, inside one settings
    // update, so that a connected device is configured once at the end. Nothing once the
    // port is gone.
    void ApplySettings();

    TComComboBox* Combo(int number) const;  // 1 to 6

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<Ui::TComSetupFrm> m_ui;
    QPointer<TComPort> m_port;
};

// Shows the setup dialog for the port, modal over the parent's window, and returns at once;
// OK applies the choices to the port, Cancel and the close box change nothing. The dialog
// deletes itself when it closes; the pointer is only for looking at it while it is open.
TComSetupFrm* ShowPortSetup(TComPort& port, QWidget* parent);
