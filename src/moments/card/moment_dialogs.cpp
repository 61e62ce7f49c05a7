#include "moments/card/moment_dialogs.h"

#include "foundation/lg.h"
#include "foundation/ui.h"
#include "moments/card/moment_card_look.h"

#include <QTimer>

#include <qcorosignal.h>

namespace MomentDialogs {

QCoro::Task<bool> askDelete(QString title, QString message)
{
    // A dialog may close before its confirm action runs: the answer is read a turn later.
    auto done = std::make_unique<QTimer>();
    done->setSingleShot(true);
    QTimer *raw = done.get();
    auto confirmed = std::make_shared<bool>(false);
    ConfirmOptions options;
    options.title = title;
    options.confirmText = lg(QStringLiteral("Delete"));
    options.cancelText = lg(QStringLiteral("Cancel"));
    options.confirmTextColor = MomentCardLook::red();
    options.onClosed = [raw] { raw->start(0); };
    UI::confirm(
        message, [confirmed] { *confirmed = true; }, options);
    co_await qCoro(raw, &QTimer::timeout);
    co_return *confirmed;
}

} // namespace MomentDialogs
