#include "moments/privacy/moment_privacy_friend_picker.h"

#include "foundation/api_value_parse.h"
#include "foundation/app_theme.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "moments/privacy/moment_privacy_pick_rows.h"
#include "moments/publish/moment_mention_text.h"
#include "shell/components/full_list_view.h"
#include "shell/components/quil_font.h"
#include "shell/page_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
QString firstText(const QVariantMap &m, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const auto it = m.constFind(QLatin1String(key));
        if (it != m.constEnd() && it->isValid() && !it->isNull()) {
            const QString t = apiText(*it);
            if (!t.isEmpty())
                return t;
        }
    }
    return {};
}

QPushButton *textButton(const QString &text, const char *name)
{
    auto *b = new QPushButton(text);
    b->setObjectName(QLatin1String(name));
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}
} // namespace

QString MomentPrivacyFriendPicker::friendId(const QVariantMap &f)
{
    return firstText(f, { "user_id", "userId" });
}

QString MomentPrivacyFriendPicker::friendLabel(const QVariantMap &f)
{
    const QString label = firstText(f, { "name", "username" });
    return label.isEmpty() ? friendId(f) : label;
}

MomentPrivacyFriendPicker::MomentPrivacyFriendPicker(
    const QString &title, QVariantList friends, QStringList selection, QWidget *parent)
    : QWidget(parent)
    , m_friends(std::move(friends))
    , m_selection(std::move(selection))
{
    setObjectName(QStringLiteral("momentPrivacyFriendPicker"));
    PageFrame::paintBackground(this, Qt::white);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 8);
    auto *cancelButton = textButton(lg(QStringLiteral("Cancel")), "momentPrivacyPickerCancel");
    connect(cancelButton, &QPushButton::clicked, this, &MomentPrivacyFriendPicker::cancel);
    auto *doneButton = textButton(lg(QStringLiteral("Done")), "momentPrivacyPickerDone");
    connect(doneButton, &QPushButton::clicked, this, &MomentPrivacyFriendPicker::done);
    auto *titleLabel = new QLabel(title);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setWordWrap(true);
    titleLabel->setMaximumHeight(titleLabel->fontMetrics().lineSpacing() * 2 + 4);
    titleLabel->setFont(QuilFont::make(16, QFont::DemiBold));
    header->addWidget(cancelButton);
    header->addWidget(titleLabel, 1);
    header->addWidget(doneButton);
    column->addLayout(header);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #EEEEEE;"));
    column->addWidget(divider);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(16, 8, 16, 16);
    rows->setSpacing(6);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    if (m_friends.isEmpty()) {
        auto *none = new QLabel(lg(QStringLiteral("No contacts")));
        none->setObjectName(QStringLiteral("momentPrivacyPickerEmpty"));
        none->setAlignment(Qt::AlignCenter);
        rows->addWidget(none, 1);
        return;
    }
    m_model = new MomentPrivacyPickModel(this);
    m_model->setFriends(m_friends, m_selection);
    m_view = new FullListView;
    m_view->setObjectName(QStringLiteral("momentPrivacyPickerRows"));
    m_view->setItemDelegate(new MomentPrivacyPickDelegate(m_view));
    m_view->setModel(m_model);
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex &index) {
        toggle(index.data(MomentPrivacyPickModel::IdRole).toString());
    });
    rows->addWidget(m_view);
    rows->addStretch();
}

QSize MomentPrivacyFriendPicker::sizeHint() const
{
    const QWidget *top = parentWidget() ? parentWidget()->window() : nullptr;
    const int height = top ? int(top->height() * 0.65) : 520;
    return QSize(qMin(520, top ? top->width() : 520), height);
}

void MomentPrivacyFriendPicker::toggle(const QString &id)
{
    MomentMention::toggle(m_selection, id);
    if (m_model)
        m_model->setFriends(m_friends, m_selection);
}

void MomentPrivacyFriendPicker::done()
{
    *m_result = m_selection;
    UI::closePopup(this);
}

void MomentPrivacyFriendPicker::cancel()
{
    m_result->reset();
    UI::closePopup(this);
}
