// The two-button delete dialogs of the moment pages, awaited.
#pragma once

#include <QObject>
#include <QString>

#include <qcorotask.h>

// Tells the waiting task that a dialog closed, one turn after the closing.
class MomentDialogAnswer : public QObject {
    Q_OBJECT
public:
    bool confirmed = false;
signals:
    void done();
};

namespace MomentDialogs {

// "Cancel" and a red "Delete"; true only when "Delete" closed it.
QCoro::Task<bool> askDelete(QString title, QString message);

} // namespace MomentDialogs
