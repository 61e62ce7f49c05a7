/*
 * Turns the route parameters into the group's map, then fills the card from it: the id makes the
 * code's text, the title and avatar the visible part. Nothing is requested here, so the caller has
 * to pass all three.
 */
#include "contacts/group/group_qr_page.h"

#include "foundation/api_value_parse.h"
#include "foundation/app_theme.h"
#include "foundation/config.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "shell/components/qr_card.h"
#include "shell/page_frame.h"

#include <QVBoxLayout>

GroupQRPage::GroupQRPage(const RouteParams &params, QWidget *parent)
    : QrCardPage("group_qr", parent)
{
    setObjectName(QStringLiteral("groupQrPage"));
    // A route parameter holds a list of values; only the first is kept, and an empty list becomes
    // an empty string.
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        m_group.insert(it.key(), it.value().isEmpty() ? QString() : it.value().first());

    const AppTheme &theme = AppTheme::current();
    const PageFrame frame(this,
        PageFrame::Options().background(theme.background).barColor(theme.pageBackground).scroll());
    frame.list->addSpacing(ri(50));
    const QString groupId = apiText(m_group.value(QStringLiteral("group_id")));
    auto *card = new QrCard(qrTextOf(groupId));
    const QString title = apiText(m_group.value(QStringLiteral("title")));
    card->setInfo({ { QStringLiteral("title"), title },
                      { QStringLiteral("avatar"), m_group.value(QStringLiteral("avatar")) } },
        lg(QStringLiteral("Group chat:%name%"), { { QStringLiteral("name"), title } }));
    addCard(frame, card, QStringLiteral("groupQrSave"), 0);
}

QString GroupQRPage::qrTextOf(const QString &groupId)
{
    // Joined as they stand: id 15 gives the prefix followed by "g/15".
    return Config::qrWebPrefix() + QStringLiteral("g/") + groupId;
}
