/*
 * Gathers the texts of a widget tree and keeps those that look left over from the other language.
 * All candidates go into one list first, so a single loop applies the same filters and language
 * test to them.
 */
#include "support/stale_texts.h"

#include "foundation/l10n_catalog.h"
#include "shell/components/list_cell.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QWidget>

namespace StaleTexts {

QStringList of(const QWidget *root, const QString &locale, const QStringList &alsoFixed)
{
    QStringList texts;
    for (const QLabel *l : root->findChildren<QLabel *>())
        texts << l->text();
    for (const QAbstractButton *b : root->findChildren<QAbstractButton *>())
        texts << b->text();
    for (const QLineEdit *e : root->findChildren<QLineEdit *>())
        texts << e->placeholderText();
    for (const ListCell *c : root->findChildren<ListCell *>())
        texts << c->title();

    // Static, so the pattern is compiled once for all calls.
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    const QStringList fixed = QStringList {
        QStringLiteral("中文简体"), QStringLiteral("English"), QStringLiteral("朋友圈")
    } + alsoFixed;
    const auto &zh = MessagesAll::findExact(QStringLiteral("zh_CN"))->table();
    QStringList stale;
    for (const QString &t : std::as_const(texts)) {
        // The fixed texts must match exactly, spaces included; a stale text used by several
        // widgets is reported once.
        if (t.trimmed().isEmpty() || fixed.contains(t) || stale.contains(t))
            continue;
        // A catalog entry that translates to itself is not stale, since it reads the same either
        // way.
        const bool other = locale == QLatin1String("zh_CN") ? zh.contains(t) && zh.value(t) != t
                                                            : han.match(t).hasMatch();
        if (other)
            stale << t;
    }
    return stale;
}

} // namespace StaleTexts
