/*
 * Implements the output-file warning view as a yellow strip with a wrapping label and an optional
 * remedy button. ShowOutputFileWarning fills the strip and reveals it, and HideOutputFileWarning
 * removes it. shownChanged reports only the moments the strip actually appears or goes.
 */
#include "gui/OutputFileWarningBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

OutputFileWarningBar::OutputFileWarningBar(QWidget* parent)
    : QFrame(parent), m_text(new QLabel(this)), m_remedy(new QPushButton(this)) {
    setObjectName(QStringLiteral("OutputFileWarning"));
    setFrameShape(QFrame::StyledPanel);
    setStyleSheet(
        QStringLiteral("#OutputFileWarning { background: #fff4ce; border: 1px solid #d8a800; }"
                       "#OutputFileWarning QLabel { color: #5a3d00; }"));
    m_text->setObjectName(QStringLiteral("OutputFileWarningText"));
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_remedy->setObjectName(QStringLiteral("OutputFileRemedy"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_remedy);
    connect(m_remedy, &QPushButton::clicked, this, &OutputFileWarningBar::remedyClicked);
    // The bar starts hidden, so the first ShowOutputFileWarning is a change and emits
    // shownChanged(true).
    QFrame::hide();
}

void OutputFileWarningBar::ShowOutputFileWarning(const OutputFileWarning& warning) {
    m_text->setText(warning.Text());
    m_text->setToolTip(warning.Text());
    m_remedy->setText(warning.RemedyCaption());
    if (warning.RemedyCaption().isEmpty()) {
        // Focus leaves the button before the button hides, when the button had it.
        DropFocus(m_remedy);
    }
    m_remedy->setVisible(!warning.RemedyCaption().isEmpty());
    // A second warning while the bar is shown only replaces the texts, with no signal.
    if (isHidden()) {
        show();
        Q_EMIT shownChanged(true);
    }
}

void OutputFileWarningBar::HideOutputFileWarning() {
    if (isHidden()) {
        return;
    }
    DropFocus(this);
    hide();
    Q_EMIT shownChanged(false);
}

// A focused control that hides passes the focus on to the next one, the output file's box,
// with all its text selected: the next key typed would replace the output file's name.
void OutputFileWarningBar::DropFocus(QWidget* leaving) {
    QWidget* focused = window()->focusWidget();
    // Only focus held by the leaving widget, or by a widget inside it, is cleared; focus elsewhere
    // in the window stays.
    if (focused && (focused == leaving || leaving->isAncestorOf(focused))) {
        focused->clearFocus();
    }
}
