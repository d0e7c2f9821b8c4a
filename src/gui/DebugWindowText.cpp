#include "gui/DebugWindowText.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

void AppendToDebugWindow(QPlainTextEdit& memo, const QString& text, bool scrollToEnd,
                         int capacity) {
    QTextDocument& document = *memo.document();
    // The window is a log: undo would keep every insertion and every dropped line for the
    // whole run, so its memory would grow without end although the text stays capped.
    if (document.isUndoRedoEnabled()) {
        document.setUndoRedoEnabled(false);
    }
    QTextCursor end(&document);
    end.movePosition(QTextCursor::End);
    end.insertText(text);

    const int excess = document.characterCount() - capacity;
    if (excess > 0) {
        // Drop whole lines: everything up to the end of the line that holds the excess.
        const QTextBlock last = document.findBlock(excess);
        QTextCursor front(&document);
        front.setPosition(0);
        if (last.isValid() && last.next().isValid()) {
            front.setPosition(last.next().position(), QTextCursor::KeepAnchor);
        } else {
            front.setPosition(excess, QTextCursor::KeepAnchor);
        }
        front.removeSelectedText();
    }
    if (scrollToEnd) {
        memo.verticalScrollBar()->setValue(memo.verticalScrollBar()->maximum());
    }
}
