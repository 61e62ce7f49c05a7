// The folders this client writes its own files to (the cache, with its downloads): the only
// places a message's files may be deleted from, since a peer chooses the paths its messages name.
#pragma once

#include <QString>
#include <QStringList>

class ClientFolders {
public:
    // The application cache folder (downloads live below it), or the folders set for tests.
    static QStringList folders();
    // Tests point them elsewhere; an empty list goes back to the real ones.
    static void useFolders(const QStringList &folders);
    // True when the file exists and its canonical path (links resolved) lies inside one of the
    // folders.
    static bool contains(const QString &path);
    // The last segment of a name a peer or the service gave, safe to join to a folder; "file"
    // when nothing usable is left.
    static QString lastSegment(const QString &name);
};
