/*
 * Implements the file dialogs with QFileDialog, parented to the active window, and hands them out
 * unless a replacement is installed.
 */
#include "chat/files/file_dialogs.h"

#include "platform/replaceable.h"

#include <QApplication>
#include <QFileDialog>
#include <QStandardPaths>

namespace {

class SystemFileDialogs final : public FileDialogs {
public:
    QStringList openFiles(const QString &filter, bool many) override
    {
        QWidget *parent = QApplication::activeWindow();
        if (many)
            return QFileDialog::getOpenFileNames(parent, QString(), QString(), filter);
        const QString one = QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
        // A cancelled dialog returns an empty string, which must become an empty list and not a
        // list holding one empty path.
        return one.isEmpty() ? QStringList() : QStringList { one };
    }

    std::optional<QString> saveFile(const QString &proposedName) override
    {
        // Joining folder and name makes the dialog open in the download folder with the name
        // filled in.
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        const QString chosen = QFileDialog::getSaveFileName(
            QApplication::activeWindow(), QString(), dir + QLatin1Char('/') + proposedName);
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen;
    }
};

} // namespace

FileDialogs &FileDialogs::current()
{
    static SystemFileDialogs system;
    return Replaceable<FileDialogs>::orDefault(system);
}

void FileDialogs::install(FileDialogs *dialogs)
{
    Replaceable<FileDialogs>::install(dialogs);
}
