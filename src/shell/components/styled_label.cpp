/*
 * Builds a label with a style's font and colour; it has no parent, so the caller must take
 * ownership.
 */
#include "shell/components/styled_label.h"

#include <QLabel>

QLabel *styledLabel(const QString &text, const TextStyle &style, Qt::TextFormat format)
{
    auto *label = new QLabel(text);
    label->setTextFormat(format);
    label->setFont(style.font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, style.color);
    label->setPalette(pal);
    return label;
}
