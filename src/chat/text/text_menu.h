// The menu of a message text: copy, select all, forward, recall, delete, QR code and multiple.
#pragma once

#include "shell/components/quil_menu.h"

#include <QString>

#include <functional>

class QWidget;

struct TextMenuTarget {
    QString uuid;
    QString userId;
    QString groupId;
    // The message's text, and the part selected when the menu opened.
    QString wholeText;
    QString selectedText;
    bool offerSelectAll = false;
    bool canRecall = false;
    std::function<void()> selectAll;
};

class TextMenu {
public:
    static QuilMenuEntries entries(const TextMenuTarget &target);
    // The page that shows a text as a QR code; the entry shows nothing while none is installed.
    static inline std::function<QWidget *(const QString &text)> makeQrPage;
};
