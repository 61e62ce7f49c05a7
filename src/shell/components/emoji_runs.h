// Emoji in texts: where they are, and the colour faces that draw them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>

#include <utility>

class EmojiRuns {
public:
    // The colour emoji faces of Windows, macOS and Linux.
    static const QStringList &colourFamilies();
    // `families` with the colour faces put right after the first face this system has: before the
    // text face they would draw digits, "#" and "*"; after the later faces DejaVu Sans would draw
    // many emoji in black and white.
    static QStringList withColourFaces(const QStringList &families);
    // The runs of `text` (start, length) that are emoji: pictographs drawn as pictures, with their
    // variation selectors, skin tones, joined sequences, keycaps and flags.
    static QList<std::pair<int, int>> of(const QString &text);
    // The format of those runs: the colour faces first, whatever face draws the rest.
    static QTextCharFormat format();
};
