/*
 * Parses the emoji table from the application's resources once, on first use, and answers every
 * query from that copy. A function-local static holds the categories in file order and a hash from
 * text to place, so a lookup scans nothing. The table never changes after parsing, so returned
 * references and pointers stay valid while it lives.
 */
#include "chat/composer/emoji_table.h"

#include <QDebug>
#include <QFile>
#include <QHash>

namespace {

struct Loaded {
    QString version;
    QList<EmojiTable::Category> categories;
    QHash<QString, QPair<int, int>> index; // text (and every tone) to category and position
};

const Loaded &loaded()
{
    static const Loaded table = [] {
        Loaded t;
        QFile f(QStringLiteral(":/assets/emoji/emoji.tsv"));
        if (!f.open(QIODevice::ReadOnly)) {
            qWarning("[emoji] the emoji table is missing");
            // The empty table is kept for the whole run: no categories, an empty version, and find
            // returns nullptr.
            return t;
        }
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            const QStringList cols = line.split(QLatin1Char('\t'));
            if (cols.size() < 2)
                continue;
            if (cols[0] == QLatin1String("@")) {
                t.version = cols[1];
            } else if (cols[0] == QLatin1String(">")) {
                t.categories.append({ cols[1], {} });
            } else if (!t.categories.isEmpty()) {
                EmojiTable::Emoji e { cols[0], cols[1], {} };
                if (cols.size() > 2 && !cols[2].isEmpty())
                    e.tones = cols[2].split(QLatin1Char(' '));
                // Taken before the append, so the size is the new emoji's own position: the third
                // emoji of the second category gets (1, 2). Its tones share that place, so finding
                // a tone yields the base emoji's entry.
                const QPair<int, int> at(t.categories.size() - 1, t.categories.last().emoji.size());
                t.index.insert(e.text, at);
                for (const QString &tone : e.tones)
                    t.index.insert(tone, at);
                t.categories.last().emoji.append(e);
            }
        }
        return t;
    }();
    return table;
}

} // namespace

const QList<EmojiTable::Category> &EmojiTable::categories()
{
    return loaded().categories;
}

const EmojiTable::Emoji *EmojiTable::find(const QString &text)
{
    const auto it = loaded().index.constFind(text);
    if (it == loaded().index.cend())
        return nullptr;
    return &loaded().categories.at(it->first).emoji.at(it->second);
}

QString EmojiTable::version()
{
    return loaded().version;
}
