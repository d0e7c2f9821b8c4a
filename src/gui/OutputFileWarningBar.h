#pragma once

#include "recording/OutputFileWarningView.h"

#include <QFrame>

class QLabel;
class QPushButton;

// The strip at the foot of the main window that stays while packets cannot be written to the
// output file: what is wrong, how many packets were not saved, and the remedy's button where
// there is one.
class OutputFileWarningBar : public QFrame, public OutputFileWarningView {
    Q_OBJECT

public:
    explicit OutputFileWarningBar(QWidget* parent = nullptr);

    void ShowOutputFileWarning(const OutputFileWarning& warning) override;
    void HideOutputFileWarning() override;

    static constexpr int kHeight = 44;

Q_SIGNALS:
    void remedyClicked();
    // The bar appeared or went; the window makes room for it or gives the room back.
    void shownChanged(bool shown);

private:
    void DropFocus(QWidget* leaving);

    QLabel* m_text;
    QPushButton* m_remedy;
};
