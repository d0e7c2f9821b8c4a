/*
 * Puts a TComSelect behind a combo box. setComProperty fills the items for one port setting, and
 * setComPort ties the box to a port. User picks and typed names go into the select's pending value
 * until Apply. The port-name box is editable. It draws each item through a delegate that appends
 * the link target, while the item text itself stays the bare name.
 */
#include "gui/TComComboBox.h"

#include "serial/ComPortList.h"
#include "serial/TComPort.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QStyledItemDelegate>

namespace {

// Draws the port list's items with their captions, so that a stable link name shows which
// device it stands for without that text entering the box.
class PortItemDelegate : public QStyledItemDelegate {
public:
    explicit PortItemDelegate(TComComboBox& box) : QStyledItemDelegate(&box), m_box(box) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // Only the drawn text changes; itemText and findText still see the bare name.
        option->text = m_box.ItemCaption(index.row());
    }

private:
    const TComComboBox& m_box;
};

}  // namespace

TComComboBox::TComComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    // Only a pick by the user changes the pending value, not a selection made by the program.
    connect(this, &QComboBox::activated, this, &TComComboBox::UserPicked);
}

void TComComboBox::setComProperty(TComProperty value) {
    m_select.setComProperty(value);
    clear();
    setEditable(IsPortBox());
    if (IsPortBox()) {
        setInsertPolicy(QComboBox::NoInsert);
        setCompleter(nullptr);  // a typed name stays as typed
        // UniqueConnection keeps repeated setComProperty calls from connecting the same edit
        // twice.
        connect(lineEdit(), &QLineEdit::textEdited, this, &TComComboBox::PortTyped,
                Qt::UniqueConnection);
        // The delegate is reused on later calls instead of a new one being stacked each time.
        if (dynamic_cast<PortItemDelegate*>(itemDelegate()) == nullptr) {
            setItemDelegate(new PortItemDelegate(*this));  // a child of the box
        }
    }
    addItems(TComSelect::Items(value));
    if (IsPortBox()) {
        // Captions are longer than the item texts, so the popup is widened to fit the widest
        // caption.
        view()->setMinimumWidth(view()->sizeHintForColumn(0));
    }
    if (count() == 0) {
        return;
    }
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
    if (ComPort() != nullptr) {
        // Stops listening to the old port, so that port's destruction no longer clears this box.
        disconnect(ComPort(), &TComPort::aboutToBeDestroyed, this, &TComComboBox::PortDestroyed);
    }
    m_select.setComPort(port);
    if (port == nullptr) {
        return;
    }
    connect(port, &TComPort::aboutToBeDestroyed, this, &TComComboBox::PortDestroyed);
    SelectPortValue();
}

void TComComboBox::PortDestroyed() {
    disconnect(ComPort(), &TComPort::aboutToBeDestroyed, this, &TComComboBox::PortDestroyed);
    m_select.setComPort(nullptr);
    // Without a port the box falls back to its first item, or to no selection when the box is
    // empty.
    setCurrentIndex(count() > 0 ? 0 : -1);
}

QString TComComboBox::Text() const {
    if (isEditable()) {
        return currentText();
    }
    return currentIndex() >= 0 ? itemText(currentIndex()) : QString();
}

QString TComComboBox::ItemCaption(int index) const {
    const QString text = itemText(index);
    if (!IsPortBox()) {
        return text;
    }
    const QString target = PortLinkTarget(text);
    // For item text A whose target is B, the caption reads "A  → B"; an empty target leaves the
    // text as it is.
    return target.isEmpty() ? text : text + QStringLiteral("  \u2192 ") + target;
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
    const QString value = m_select.PortValueText();
    const int index = findText(value, Qt::MatchFixedString);
    // An unlisted value gives index -1, which clears the selection.
    setCurrentIndex(index);
    if (IsPortBox()) {
        setEditText(value);
        m_select.SetPendingFromText(value);
        return;
    }
    if (index >= 0) {
        // The pending value takes the list's spelling rather than the port's, since the match
        // ignores case.
        m_select.SetPendingFromText(itemText(index));
    }
}

void TComComboBox::PortTyped(const QString& text) {
    m_select.SetPendingFromText(text);
}

void TComComboBox::UserPicked(int index) {
    if (index < 0) {
        return;
    }
    m_select.SetPendingFromText(itemText(index));
    if (AutoApply()) {
        Apply();
    }
}
