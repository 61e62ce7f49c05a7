// Collects the pictures to show for an image message (it alone, or every image of its chat) and
// opens the gallery over the window.
#pragma once

#include <QStringList>
#include <QVariantMap>

#include <qcorotask.h>

class ChatImagePreview {
public:
    // `flag` is not read (callers pass true or false). A wrapped picture is a map whose `data`
    // holds {file, thumb_file}.
    static QCoro::Task<> show(QVariantMap message, bool flag, bool single);

    struct Pages {
        QStringList images;
        int index = 0;
    };
    // The gallery's pages for the message: see show().
    static QCoro::Task<Pages> collect(QVariantMap message, bool single);
};
