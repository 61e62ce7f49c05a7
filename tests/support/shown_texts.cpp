/*
 * Walks the descendants of a widget, not the widget itself, and picks the text to report by widget
 * class, dropping blank results.
 */
#include "shown_texts.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocumentFragment>

namespace ShownTexts {

QStringList of(const QWidget *root)
{
    QStringList out;
    const auto add = [&out](const QString &text) {
        const QString t = text.trimmed();
        if (!t.isEmpty())
            out << t;
    };
    for (const QWidget *w : root->findChildren<QWidget *>()) {
        // Asks whether the widget would be visible if root were shown, so a page can be read
        // without being put on screen.
        if (!w->isVisibleTo(root))
            continue;
        if (const auto *label = qobject_cast<const QLabel *>(w)) {
            // An AutoText label is judged by its content, as QLabel does: "<b>Hi</b>" is reported
            // as "Hi", while a PlainText label with the same text keeps its tags.
            const bool rich = label->textFormat() == Qt::RichText
                || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            add(rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                     : label->text());
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
            add(button->text());
        } else if (const auto *line = qobject_cast<const QLineEdit *>(w)) {
            add(line->text().isEmpty() ? line->placeholderText() : line->text());
        } else if (const auto *plain = qobject_cast<const QPlainTextEdit *>(w)) {
            add(plain->toPlainText().isEmpty() ? plain->placeholderText() : plain->toPlainText());
        }
    }
    return out;
}

} // namespace ShownTexts
