/*
 * Edits the MQTT settings through an editor object. FormShow copies the editor's shown values into
 * the controls, and Values reads them back. OK hands those values to Apply. The test button passes
 * them to the editor's Test with a callback that writes the outcome into the status label. The
 * dialog is opened through ShowModal, so the controls are refreshed on each showing.
 */
#include "gui/MqttDialog.h"

#include "ui_MqttDialog.h"

#include <QPointer>

MqttDialog::MqttDialog(MqttSettingsEditor& editor, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::MqttDialog>()), m_editor(editor) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    connect(m_ui->btnTest, &QPushButton::clicked, this, &MqttDialog::btnTestClick);
    connect(m_ui->btnOK, &QPushButton::clicked, this, &MqttDialog::btnOKClick);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

MqttDialog::~MqttDialog() = default;

void MqttDialog::ShowModal() {
    FormShow();
    // open() makes the dialog window-modal and returns at once; the outcome arrives through the
    // accept and reject slots.
    open();
}

void MqttDialog::ShowCredentialStatus(const QString& text) {
    m_ui->lbCredentials->setText(text);
}

void MqttDialog::FormShow() {
    const MqttDialogValues values = m_editor.Shown();
    m_ui->cbMqttEnabled->setChecked(values.enabled);
    m_ui->edBroker->setText(values.broker);
    m_ui->spPort->setValue(values.port);
    m_ui->cbTLS->setChecked(values.tls);
    m_ui->edUsername->setText(values.username);
    m_ui->edPassword->setText(values.password);
    m_ui->edTopic->setText(values.topic);
    m_ui->edTopic->setPlaceholderText(m_editor.DefaultTopic());
    m_ui->edClientId->setText(values.clientId);
    m_ui->edClientId->setPlaceholderText(m_editor.DefaultClientId());
    // findText yields -1 for a level that is not in the list, which leaves no item selected;
    // Values then reports qos as -1.
    m_ui->cbQoS->setCurrentIndex(m_ui->cbQoS->findText(QString::number(values.qos)));
    m_ui->cbPayload->setCurrentIndex(m_ui->cbPayload->findText(values.payload));
    m_ui->spQueueLimit->setValue(values.queueLimit);
    // A password file takes the place of the box, whatever it holds.
    const QString passwordFile = m_editor.PasswordFile();
    m_ui->edPassword->setEnabled(passwordFile.isEmpty());
    m_ui->edPassword->setPlaceholderText(
        passwordFile.isEmpty() ? QString() : QStringLiteral("read from ") + passwordFile);
    // While a test from an earlier showing is still running, the button stays disabled and its
    // status text is kept.
    m_ui->btnTest->setEnabled(!m_editor.IsTesting());
    if (!m_editor.IsTesting()) {
        m_ui->lbTestStatus->clear();
    }
}

MqttDialogValues MqttDialog::Values() const {
    MqttDialogValues values;
    values.enabled = m_ui->cbMqttEnabled->isChecked();
    values.broker = m_ui->edBroker->text();
    values.port = m_ui->spPort->value();
    values.tls = m_ui->cbTLS->isChecked();
    values.username = m_ui->edUsername->text();
    values.password = m_ui->edPassword->text();
    values.topic = m_ui->edTopic->text();
    values.clientId = m_ui->edClientId->text();
    values.qos = m_ui->cbQoS->currentIndex() < 0 ? -1 : m_ui->cbQoS->currentText().toInt();
    values.payload = m_ui->cbPayload->currentText();
    values.queueLimit = m_ui->spQueueLimit->value();
    return values;
}

void MqttDialog::btnTestClick() {
    // The callback may arrive after the dialog is deleted; the QPointer is null then, and the
    // result is dropped.
    const QPointer<MqttDialog> self(this);
    const bool started = m_editor.Test(Values(), [self](bool, const QString& text) {
        if (self) {
            self->TestDone(text);
        }
    });
    // When the editor did not start a test, the button and the status label stay as they were.
    if (!started) {
        return;
    }
    m_ui->btnTest->setEnabled(false);
    m_ui->lbTestStatus->setText(QStringLiteral("Publishing the test message..."));
}

void MqttDialog::TestDone(const QString& text) {
    m_ui->lbTestStatus->setText(text);
    m_ui->btnTest->setEnabled(true);
}

void MqttDialog::btnOKClick() {
    m_editor.Apply(Values());
    accept();
}
