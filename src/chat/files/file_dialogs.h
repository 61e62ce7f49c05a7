// The system's open-file and save-file dialogs behind one seam, so tests never open one.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen paths in the dialog's order; empty when cancelled.
    virtual QStringList openFiles(const QString &filter, bool many) = 0;
    // The chosen target; nothing when cancelled.
    virtual std::optional<QString> saveFile(const QString &proposedName) = 0;

    // The installed dialogs (the system's own when none is installed).
    static FileDialogs &current();
    // Not owned; nullptr goes back to the system's dialogs.
    static void install(FileDialogs *dialogs);
};
