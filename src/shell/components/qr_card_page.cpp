/*
 * Puts a framed card into the page's scrolling list and a save button into the column outside it;
 * a tap starts a detached save of the card's picture. A derived page calls addCard with its
 * finished card, and saveQr relies on the pointer stored there.
 */
#include "shell/components/qr_card_page.h"

#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "shell/components/qr_card.h"
#include "shell/components/qr_picture_saver.h"
#include "shell/components/small_button.h"
#include "shell/page_frame.h"

#include <QVBoxLayout>

// The tag is kept as a bare pointer and must outlive the page, as a string literal does.
QrCardPage::QrCardPage(const char *logTag, QWidget *parent)
    : QWidget(parent)
    , m_logTag(logTag)
{
}

void QrCardPage::addCard(
    const PageFrame &frame, QrCard *card, const QString &saveName, int gapAbove)
{
    m_card = card;
    frame.list->addWidget(new QrCardFrame(m_card), 0, Qt::AlignHCenter);
    // Takes the spare height, so the card stays at the top.
    frame.list->addStretch(1);

    SmallButton::Options options;
    options.padding = QMarginsF(r(80), r(20), r(80), r(20));
    m_save = new SmallButton([this] { saveQr(); }, lg(QStringLiteral("Save Picture")), options);
    m_save->setObjectName(saveName);
    // A gap of 0 or less adds no spacer at all.
    if (gapAbove > 0)
        frame.column->addSpacing(gapAbove);
    frame.column->addWidget(m_save, 0, Qt::AlignHCenter);
    frame.column->addSpacing(ri(30));
}

void QrCardPage::saveQr()
{
    detached(QrPictureSaver::save(m_card), m_logTag, "save picture");
}
