#include "contacts/group/group_qr_page.h"

#include "foundation/api_value_parse.h"
#include "foundation/app_theme.h"
#include "foundation/config.h"
#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "shell/components/qr_card.h"
#include "shell/components/qr_picture_saver.h"
#include "shell/components/small_button.h"
#include "shell/page_frame.h"

#include <QVBoxLayout>

GroupQRPage::GroupQRPage(const RouteParams &params, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("groupQrPage"));
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        m_group.insert(it.key(), it.value().isEmpty() ? QString() : it.value().first());

    const AppTheme &theme = AppTheme::current();
    const PageFrame frame(this,
        PageFrame::Options().background(theme.background).barColor(theme.pageBackground).scroll());
    QVBoxLayout *column = frame.column;
    QVBoxLayout *list = frame.list;
    list->addSpacing(ri(50));
    const QString groupId = apiText(m_group.value(QStringLiteral("group_id")));
    m_card = new QrCard(qrTextOf(groupId));
    const QString title = apiText(m_group.value(QStringLiteral("title")));
    m_card->setInfo({ { QStringLiteral("title"), title },
                        { QStringLiteral("avatar"), m_group.value(QStringLiteral("avatar")) } },
        lg(QStringLiteral("Group chat:%name%"), { { QStringLiteral("name"), title } }));
    list->addWidget(new QrCardFrame(m_card), 0, Qt::AlignHCenter);
    list->addStretch(1);

    SmallButton::Options options;
    options.padding = QMarginsF(r(80), r(20), r(80), r(20));
    m_save = new SmallButton([this] { saveQr(); }, lg(QStringLiteral("Save Picture")), options);
    m_save->setObjectName(QStringLiteral("groupQrSave"));
    column->addWidget(m_save, 0, Qt::AlignHCenter);
    column->addSpacing(ri(30));
}

QString GroupQRPage::qrTextOf(const QString &groupId)
{
    return Config::qrWebPrefix() + QStringLiteral("g/") + groupId;
}

void GroupQRPage::saveQr()
{
    detached(QrPictureSaver::save(m_card), "group_qr", "save picture");
}
