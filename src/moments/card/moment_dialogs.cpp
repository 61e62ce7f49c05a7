#include "moments/card/moment_dialogs.h"

#include "foundation/lg.h"
#include "foundation/ui.h"
#include "moments/card/moment_card_look.h"

#include <QTimer>

#include <qcorosignal.h>

#include <memory>

namespace MomentDialogs {

QCoro::Task<bool> askDelete(QString title, QString message)
{
    // A dialog may close before its confirm action runs: the answer is read a turn later.
    auto answer = std::make_unique<MomentDialogAnswer>();
    MomentDialogAnswer *raw = answer.get();
    ConfirmOptions options;
    options.title = title;
    options.confirmText = lg(QStringLiteral("Delete"));
    options.cancelText = lg(QStringLiteral("Cancel"));
    options.confirmTextColor = MomentCardLook::red();
    options.onClosed = [raw] { QTimer::singleShot(0, raw, [raw] { emit raw->done(); }); };
    UI::confirm(
        message, [raw] { raw->confirmed = true; }, options);
    co_await qCoro(raw, &MomentDialogAnswer::done);
    co_return raw->confirmed;
}

} // namespace MomentDialogs
