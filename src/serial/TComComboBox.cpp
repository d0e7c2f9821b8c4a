/*
 * Shows the choices for one port property and keeps the selection in step with an attached port.
 * When the property or the port changes, the port's current value is selected. A pick by the user
 * becomes the pending value and is applied at once when AutoApply holds. The port's destruction
 * signal detaches the port from the box.
 */
#include "serial/TComComboBox.h"

#include "serial/TComPort.h"

TComComboBox::TComComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    // Only a pick by the user changes the pending value, not a selection made by the program.
    connect(this, &QComboBox::activated, this, &TComComboBox::UserPicked);
}

void TComComboBox::setComProperty(TComProperty value) {
    m_select.setComProperty(value);
    clear();
    addItems(TComSelect::Items(value));
    if (count() == 0) {
        return;
    }
    // Without a port the first item stands as the selection, and no pending value is set.
    if (ComPort() == nullptr) {
        setCurrentIndex(0);
        return;
    }
    SelectPortValue();
}

void TComComboBox::setComPort(TComPort* port) {
    if (port == ComPort()) {
        return;
    }
    // The old port's destruction signal is dropped, so that its end no longer clears this box.
    if (ComPort() != nullptr) {
        disconnect(ComPort(), &TComPort::aboutToBeDestroyed, this, &TComComboBox::PortDestroyed);
    }
    m_select.setComPort(port);
    // Detaching leaves the current selection as it is.
    if (port == nullptr) {
        return;
    }
    connect(port, &TComPort::aboutToBeDestroyed, this, &TComComboBox::PortDestroyed);
    SelectPortValue();
}

void TComComboBox::PortDestroyed() {
    disconnect(ComPort(), &TComPort::aboutToBeDestroyed, this, &TComComboBox::PortDestroyed);
    m_select.setComPort(nullptr);
    // Falls back to the first item, or to no selection when the list is empty.
    setCurrentIndex(count() > 0 ? 0 : -1);
}

QString TComComboBox::Text() const {
    return currentIndex() >= 0 ? itemText(currentIndex()) : QString();
}

void TComComboBox::setText(const QString& text) {
    const int index = findText(text, Qt::MatchFixedString);  // case-insensitive
    if (index >= 0) {
        setCurrentIndex(index);
    }
}

void TComComboBox::SelectPortValue() {
    if (ComPort() == nullptr) {
        return;
    }
    const int index = findText(m_select.PortValueText(), Qt::MatchFixedString);
    // A port value missing from the list gives index -1, which clears the selection and leaves the
    // pending value as it was.
    setCurrentIndex(index);
    if (index >= 0) {
        m_select.SetPendingFromText(itemText(index));
    }
}

void TComComboBox::UserPicked(int index) {
    // A negative index names no item and changes nothing.
    if (index < 0) {
        return;
    }
    m_select.SetPendingFromText(itemText(index));
    if (AutoApply()) {
        Apply();
    }
}
