/*
 * Stacks two faces of one search row and moves from the first to the second once. The constructor
 * builds just the placeholder, a button that calls enterSearchMode; that call creates the real
 * search box, makes it the current page and gives it the focus. m_box doubles as the mode flag,
 * being null until then. Text from the box reaches the caller through m_onText.
 */
#include "shell/components/picker_search_row.h"

#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "shell/components/asset_image.h"
#include "shell/components/input_field.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_font.h"
#include "shell/components/quil_search_box.h"
#include "shell/page_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
// QRgb is 0xAARRGGBB, so the leading FF makes the colour opaque. Placeholder and search box share
// it, so the ground stays the same when they swap.
constexpr QRgb kSearchGround = 0xFFF6F9FB;
constexpr QRgb kSearchHint = 0xFFB2B2B2;
} // namespace

PickerSearchRow::PickerSearchRow(std::function<void(const QString &)> onText, QWidget *parent)
    : QStackedWidget(parent)
    , m_onText(std::move(onText))
{
    auto *face = new QWidget;
    auto *faceRow = new QHBoxLayout(face);
    faceRow->setContentsMargins(ri(16), ri(16), ri(16), ri(16));
    faceRow->setSpacing(ri(5));
    // This stretch and the equal one at the end keep icon and hint together in the middle.
    faceRow->addStretch(1);
    faceRow->addWidget(
        new AssetImage(QStringLiteral("assets/images/search.png"), QSizeF(r(36), r(36))));
    auto *hint = new QLabel(lg(QStringLiteral("Search")));
    hint->setFont(QuilFont::make(sp(28)));
    QPalette hintPal = hint->palette();
    hintPal.setColor(QPalette::WindowText, QColor::fromRgba(kSearchHint));
    hint->setPalette(hintPal);
    faceRow->addWidget(hint);
    faceRow->addStretch(1);
    auto *placeholder = new QuilButtonWidget(face, [this] { enterSearchMode(); });
    placeholder->setColor(QColor::fromRgba(kSearchGround));
    // The same as the normal colour, so a press does not change the ground.
    placeholder->setPressedColor(QColor::fromRgba(kSearchGround));
    placeholder->setRadius(r(12));
    placeholder->setObjectName(QStringLiteral("pickerSearchPlaceholder"));
    m_placeholder = placeholder;
    addWidget(m_placeholder);
}

void PickerSearchRow::enterSearchMode()
{
    // A second call would otherwise stack another box and drop the text typed in the first.
    if (m_box)
        return;
    QuilSearchBox::Options o;
    o.autofocus = true;
    o.showCancel = false;
    o.bgColor = QColor::fromRgba(kSearchGround);
    o.margin = QMarginsF();
    o.outMargin = QMarginsF();
    // Padding, radius and icon size repeat the placeholder's numbers, so the row keeps its look on
    // the swap.
    o.padding = QMarginsF(r(16), r(16), r(16), r(16));
    o.radius = r(12);
    o.iconSize = r(36);
    // One function serves both callbacks of the box, so the caller can't tell them apart and may
    // hear the same text twice. An empty m_onText is allowed.
    auto report = [this](const QString &text) {
        if (m_onText)
            m_onText(text);
    };
    m_box = new QuilSearchBox(report, report, o);
    m_box->setObjectName(QStringLiteral("pickerSearchBox"));
    addWidget(m_box);
    // A stacked widget stays on its current page when another is added, so the switch has to be
    // explicit.
    setCurrentWidget(m_box);
    // Asked for after the switch, because until then the field sits on a hidden page.
    if (QLineEdit *edit = m_box->field()->lineEdit())
        edit->setFocus();
}

PickerSearchRow *PickerSearchRow::addTo(
    QVBoxLayout *column, QWidget *page, std::function<void(const QString &)> onText)
{
    auto *strip = new QWidget(page);
    PageFrame::paintBackground(strip, Qt::white);
    auto *layout = new QVBoxLayout(strip);
    const int pad = ri(Global::pagePadding);
    layout->setContentsMargins(pad, pad, pad, pad);
    auto *row = new PickerSearchRow(std::move(onText), strip);
    layout->addWidget(row);
    // The strip goes into the column, while the caller gets the row inside it.
    column->addWidget(strip);
    column->addSpacing(ri(10));
    return row;
}
