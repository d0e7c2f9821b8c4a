#pragma once

#include "serial/TComSelect.h"

#include <QComboBox>

class TComPort;

// A drop-down list of the values of one port setting. A pick by the user only notes the
// value; Apply writes it into the port (at once when AutoApply is on).
//
// The port-name box also takes a typed name, since many real ports are missing from the
// system's list (pseudo-terminals, links, adapters not yet enumerated): it shows the port's
// name even when it is not listed, leaves the port alone when the user changes nothing, and
// applies a typed name as typed. Its list shows, beside each link, the device it leads to.
class TComComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit TComComboBox(QWidget* parent = nullptr);

    // Fills the items, then selects the port's current value, or the first item without a
    // port.
    TComProperty ComProperty() const { return m_select.ComProperty(); }
    void setComProperty(TComProperty value);

    // Not owned; the box forgets a port that is destroyed and selects its first item.
    TComPort* ComPort() const { return m_select.ComPort(); }
    void setComPort(TComPort* port);

    bool AutoApply() const { return m_select.AutoApply(); }
    void setAutoApply(bool value) { m_select.setAutoApply(value); }

    // The selected item's text, empty when none is selected; for the port-name box, the name
    // it shows. Setting selects the item with that text, without regard to case, and does
    // nothing when there is none.
    QString Text() const;
    void setText(const QString& text);

    // Selects the item that shows the port's current value (none when it is not listed) and
    // takes it as the pending value. The port-name box takes the port's name as it stands and
    // shows it also when it is not listed.
    void SelectPortValue();

    // What the list shows for an item: its text, and for a link the device it leads to.
    QString ItemCaption(int index) const;

    // Writes the pending value into the port.
    void Apply() { m_select.Apply(); }

    const TComSelect& ComSelect() const { return m_select; }

private:
    void UserPicked(int index);
    void PortTyped(const QString& text);
    bool IsPortBox() const { return ComProperty() == TComProperty::cpPort; }
    void PortDestroyed();

    TComSelect m_select;
};
