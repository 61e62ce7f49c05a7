// The selectable text whose selection is showing, and the end of that selection.
#pragma once

#include <QPointer>
#include <QWidget>

class TextToolbar {
public:
    // Set by the text that shows a selection; cleared by hide().
    static inline QPointer<QWidget> shown;
    // Ends a remembered text selection (collapsed at offset 0) and forgets it.
    static void hide();
};
