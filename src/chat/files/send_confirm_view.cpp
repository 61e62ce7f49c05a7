/*
 * Lays out the confirmation in one pass in the constructor: a header with the avatar and the
 * elided title, then a scroll area with one row per entry, in the order given. A row reads type,
 * name and size from its map and shows the texts as they come. Nothing is updated afterwards, so
 * another set of files needs a new view.
 */
#include "chat/files/send_confirm_view.h"

#include "foundation/lg.h"
#include "messaging/variant_text.h"
#include "shell/components/asset_image.h"
#include "shell/components/quil_avatar.h"
#include "shell/components/quil_font.h"
#include "shell/page_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Cuts the text while painting, not once when it is set, so after a resize it shows as much as the
// new width allows.
class ElidedLabel : public QWidget {
public:
    ElidedLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
        : QWidget(parent)
        , m_text(text)
        , m_color(color)
    {
        setFont(font);
        // The Ignored policy keeps the text's length out of the layout, so a long name cannot
        // widen the dialog; the label takes the width it is given.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(QFontMetrics(font).height());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(m_color);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
            fontMetrics().elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    QString m_text;
    QColor m_color;
};

class Header : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, height() - 1, width(), 1), QColor::fromRgba(0xFFE0E0E0));
    }
};

} // namespace

// The label has no parent, so the caller must give it one or delete it.
QLabel *SendConfirmView::title()
{
    auto *label = new QLabel(lg(QStringLiteral("Send to:")));
    label->setFont(QuilFont::make(16));
    label->setContentsMargins(10, 10, 10, 10);
    return label;
}

// The type goes into the path as it stands: "pdf" gives assets/filetypes/file_pdf.png.
QString SendConfirmView::iconOf(const QString &type)
{
    return QStringLiteral("assets/filetypes/file_") + type + QStringLiteral(".png");
}

SendConfirmView::SendConfirmView(
    const QVariantMap &chat, const QList<QVariantMap> &entries, QWidget *parent)
    : QWidget(parent)
{
    // As wide as the dialog makes it; long names are cut with an ellipsis.
    setMinimumWidth(kMinWidth);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QVBoxLayout *column = PageFrame::bareColumn(this);

    auto *header = new Header(this);
    auto *headRow = new QHBoxLayout(header);
    headRow->setContentsMargins(10, 10, 10, 10);
    headRow->setSpacing(5);
    headRow->addWidget(new QuilAvatar(chat, 40, header));
    headRow->addWidget(new ElidedLabel(VariantText::textOf(chat.value(QStringLiteral("title"))),
                           QuilFont::make(14), QColor(0x22, 0x22, 0x22), header),
        1);
    column->addWidget(header);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The list is resized to the viewport's width and its labels elide, so there is nothing to
    // scroll sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget(scroll);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(10, 5, 10, 5);
    rows->setSpacing(8);
    for (const QVariantMap &e : entries) {
        auto *row = new QWidget(list);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(new AssetImage(iconOf(e.value("type").toString()), QSizeF(35, 35), row));
        auto *texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(new ElidedLabel(
            e.value("name").toString(), QuilFont::make(14), QColor(0x22, 0x22, 0x22), row));
        texts->addWidget(new ElidedLabel(
            e.value("size").toString(), QuilFont::make(12), QColor(0x9E, 0x9E, 0x9E), row));
        line->addLayout(texts, 1);
        rows->addWidget(row);
        ++m_rows;
    }
    // The stretch takes the spare height, so a short list stays at the top instead of spreading
    // over the area.
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
}
