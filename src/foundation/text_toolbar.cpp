/*
 * Ends the selection of painted text held by TextSelectionOwner, then the one in the Qt text
 * widget remembered in `shown`, if that widget still exists.
 */
#include "foundation/text_toolbar.h"

#include "foundation/text_selection_owner.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

void TextToolbar::hide()
{
    TextSelectionOwner::instance().clear();
    QWidget *w = shown;
    // Forgotten before the widget changes, so slots run by those changes already find no selection
    // remembered.
    shown.clear();
    if (!w)
        return;
    if (auto *line = qobject_cast<QLineEdit *>(w)) {
        line->deselect();
        line->setCursorPosition(0);
    } else if (auto *edit = qobject_cast<QTextEdit *>(w)) {
        QTextCursor c = edit->textCursor();
        // Moving without KeepAnchor brings the anchor along, which drops the selection;
        // textCursor() returns a copy, so it must be set back.
        c.setPosition(0);
        edit->setTextCursor(c);
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(w)) {
        QTextCursor c = plain->textCursor();
        c.setPosition(0);
        plain->setTextCursor(c);
    } else if (auto *label = qobject_cast<QLabel *>(w)) {
        label->setSelection(0, 0);
    }
}
