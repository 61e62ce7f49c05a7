// The client's font stack: faces that cover Latin and Chinese on Windows and Linux alike.
#pragma once

#include <QFont>
#include <QStringList>

struct TextStyle;

class QuilFont {
public:
    // The faces in the order of the app's language (Chinese: the Chinese face first).
    static const QStringList &families();
    // A font of the stack at a pixel size in logical pixels.
    static QFont make(qreal pixelSize, int weight = QFont::Normal);
    // The stack applied to a theme text style (sizes in design units).
    static QFont fromStyle(const TextStyle &style);
    // Makes the stack the application's default, so plain Qt widgets use it too; again at each
    // change of language.
    static void installAppFont();
};
