// The client's font stack: faces that cover Latin and Chinese on Windows and Linux alike, with a
// colour emoji face right after the text face.
#pragma once

#include <QFont>
#include <QList>
#include <QStringList>
#include <QTextCharFormat>

#include <utility>

struct TextStyle;

class QuilFont {
public:
    // The colour emoji faces of Windows, macOS and Linux.
    static const QStringList &emojiFamilies();
    static const QStringList &families();
    // `families` with the colour emoji faces put right after the first face this system has.
    static QStringList withColorEmoji(const QStringList &families);
    // `font` with the colour emoji faces in its fallback.
    static QFont withColorEmoji(QFont font);
    // The runs of `text` (start, length) that are emoji: pictographs drawn as pictures, with their
    // variation selectors, skin tones, joined sequences, keycaps and flags.
    static QList<std::pair<int, int>> emojiRuns(const QString &text);
    // The format for those runs: the colour emoji faces first, whatever the text face draws.
    static QTextCharFormat emojiFormat();
    // A font of the stack at a pixel size in logical pixels.
    static QFont make(qreal pixelSize, int weight = QFont::Normal);
    // The stack applied to a theme text style (sizes in design units).
    static QFont fromStyle(const TextStyle &style);
    // Makes the stack the application's default, so plain Qt widgets use it too.
    static void installAppFont();
};
