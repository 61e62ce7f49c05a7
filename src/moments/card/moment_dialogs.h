// The two-button delete dialogs of the moment pages, awaited.
#pragma once

#include <QString>

#include <qcorotask.h>

namespace MomentDialogs {

// "Cancel" and a red "Delete"; true only when "Delete" closed it.
QCoro::Task<bool> askDelete(QString title, QString message);

} // namespace MomentDialogs
