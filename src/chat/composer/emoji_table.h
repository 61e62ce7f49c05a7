// The emoji the picker offers, by category, with their skin tones: the shipped table generated
// from Unicode's emoji list (scripts/gen-emoji-table).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class EmojiTable {
public:
    struct Emoji {
        QString text;
        QString name;
        QStringList tones; // light to dark; empty when the emoji has none
    };
    struct Category {
        QString name;
        QList<Emoji> emoji;
    };

    static const QList<Category> &categories();
    // The emoji or skin-tone variant with this text; nullptr when unknown.
    static const Emoji *find(const QString &text);
    // The Unicode emoji version the table was made from.
    static QString version();
};
