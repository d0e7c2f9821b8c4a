#include "gui/TComSetupFrm.h"

#include "serial/TComPort.h"
#include "ui_TComSetupFrm.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <array>

namespace {

// Ends a settings update also when applying a value throws, so the port is not left
// holding back its device configuration.
class SettingsUpdate {
public:
    explicit SettingsUpdate(TComPort& port) : m_port(port) { m_port.BeginSettingsUpdate(); }
    ~SettingsUpdate() { m_port.EndSettingsUpdate(); }
    SettingsUpdate(const SettingsUpdate&) = delete;
    SettingsUpdate& operator=(const SettingsUpdate&) = delete;

private:
    TComPort& m_port;
};

void CentreOnScreen(QWidget& window, const QWidget* parent) {
    const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

}  // namespace

TComSetupFrm::TComSetupFrm(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TComSetupFrm>()) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());

    m_ui->Combo1->setComProperty(TComProperty::cpPort);
    m_ui->Combo2->setComProperty(TComProperty::cpBaudRate);
    m_ui->Combo3->setComProperty(TComProperty::cpDataBits);
    m_ui->Combo4->setComProperty(TComProperty::cpStopBits);
    m_ui->Combo5->setComProperty(TComProperty::cpParity);
    m_ui->Combo6->setComProperty(TComProperty::cpFlowControl);

    connect(m_ui->Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->Button2, &QPushButton::clicked, this, &QDialog::reject);
    m_ui->Combo1->setFocus();
}

TComSetupFrm::~TComSetupFrm() = default;

TComComboBox* TComSetupFrm::Combo(int number) const {
    const std::array<TComComboBox*, 6> combos{m_ui->Combo1, m_ui->Combo2, m_ui->Combo3,
                                              m_ui->Combo4, m_ui->Combo5, m_ui->Combo6};
    if (number < 1 || number > static_cast<int>(combos.size())) {
        return nullptr;
    }
    return combos[static_cast<size_t>(number - 1)];
}

void TComSetupFrm::SetComPort(TComPort* port) {
    m_port = port;
    for (int number = 1; number <= 6; ++number) {
        Combo(number)->setComPort(port);
    }
    for (int number = 1; number <= 6; ++number) {
        Combo(number)->SelectPortValue();
    }
}

TComPort* TComSetupFrm::ComPort() const {
    return m_port;
}

void TComSetupFrm::ApplySettings() {
    if (m_port.isNull()) {
        return;
    }
    const SettingsUpdate update(*m_port);
    // The port name goes first: a connected port reopens on the new device at once, and the
    // other values then reach that device in the one configuration at the update's end.
    for (int number = 1; number <= 6; ++number) {
        Combo(number)->Apply();
    }
}

// Escape is not a way out of this dialog; only Cancel and the close box are.
void TComSetupFrm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

TComSetupFrm* ShowPortSetup(TComPort& port, QWidget* parent) {
    auto* dialog = new TComSetupFrm(parent);  // deletes itself on close
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetComPort(&port);
    QObject::connect(dialog, &QDialog::accepted, dialog, &TComSetupFrm::ApplySettings);
    CentreOnScreen(*dialog, parent);
    dialog->open();
    return dialog;
}
