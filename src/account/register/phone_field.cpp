/*
 * Shows a country button beside a number input and offers the countries in a searchable popup. The
 * country list is built once from the numbering plugin, and both the field and the picker read it
 * from there. A pick travels as a region code from the list item through the picker's signal to
 * the field, which looks the country up again, redraws its label and reports the dial code. Typed
 * digits take a separate path, straight from the input to the number signal.
 */
#include "account/register/phone_field.h"

#include "foundation/phone_regions_plugin.h"

#include "foundation/lg.h"
#include "foundation/plugin_loading.h"
#include "foundation/ui.h"
#include "shell/components/asset_image.h"
#include "shell/components/input_field.h"
#include "shell/components/painted_box.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_font.h"
#include "shell/components/quil_search_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QVBoxLayout>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <set>

namespace {

// The numbering library sits in a plugin: it and its dependencies load with the first list.
const PhoneRegionsSource *phoneRegions()
{
    // The static keeps the outcome of the first call, a null one included: a plugin that failed to
    // load is not tried again while the program runs.
    static const PhoneRegionsSource *source = PluginLoading::load<PhoneRegionsSource>(
        QStringLiteral("corvalin_phone"), "[phone] no numbering regions:");
    return source;
}

const QString kInitialRegion = QStringLiteral("CN");

// A locale made of a region alone is enough for ICU to name the country. If the name comes out
// empty the region code stands in, so a row is not left without text.
QString englishName(const std::string &region)
{
    icu::UnicodeString name;
    icu::Locale(nullptr, region.c_str()).getDisplayCountry(icu::Locale::getEnglish(), name);
    std::string utf8;
    name.toUTF8String(utf8);
    return utf8.empty() ? QString::fromStdString(region) : QString::fromStdString(utf8);
}

// The small arrow that says the country can be changed.
QWidget *dropArrow()
{
    return PaintedBox::glyph(QSize(10, 10), [](QPainter &p, const QRectF &) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF666666));
        p.drawPolygon(QPolygonF({ QPointF(1, 3), QPointF(9, 3), QPointF(5, 8) }));
    });
}

} // namespace

const QList<PhoneField::Country> &PhoneField::countries()
{
    // Built on the first call and shared afterwards, which makes the returned reference valid for
    // the rest of the program. Without a plugin the list stays empty.
    static const QList<Country> all = [] {
        QList<Country> list;
        const PhoneRegionsSource *source = phoneRegions();
        if (!source)
            return list;
        const QList<PhoneRegionsSource::Region> regions = source->regions();
        list.reserve(regions.size());
        for (const PhoneRegionsSource::Region &r : regions) {
            // A region without a positive calling code has nothing to put after "+", so it is left
            // out.
            if (r.callingCode <= 0)
                continue;
            list.append(
                { r.region, QString::number(r.callingCode), englishName(r.region.toStdString()) });
        }
        std::sort(list.begin(), list.end(), [](const Country &a, const Country &b) {
            return QString::localeAwareCompare(a.name, b.name) < 0;
        });
        return list;
    }();
    return all;
}

// A name matches anywhere, a region code only as a whole and a dial code from its start. "+86" is
// searched as "86" among the dial codes, while the names are still compared with "+86"; "cn" finds
// CN by its region. The order of `all` is kept.
QList<PhoneField::Country> PhoneField::filter(const QList<Country> &all, const QString &query)
{
    const QString q = query.trimmed();
    if (q.isEmpty())
        return all;
    const QString digits = q.startsWith(QLatin1Char('+')) ? q.mid(1) : q;
    QList<Country> kept;
    for (const Country &c : all) {
        // A lone "+" leaves `digits` empty, and every string starts with an empty one: without the
        // check that query would keep every country.
        if (c.name.contains(q, Qt::CaseInsensitive) || c.region.compare(q, Qt::CaseInsensitive) == 0
            || (!digits.isEmpty() && c.dialCode.startsWith(digits)))
            kept.append(c);
    }
    return kept;
}

std::optional<PhoneField::Country> PhoneField::country(const QString &region)
{
    for (const Country &c : countries())
        if (c.region.compare(region, Qt::CaseInsensitive) == 0)
            return c;
    return std::nullopt;
}

// Each letter is moved by its distance from A into the regional indicators: for "CN", C gives
// 0x1F1E6 + 2 = 0x1F1E8 and N gives 0x1F1E6 + 13 = 0x1F1F3, which fonts may draw as one flag. A
// code that is not two letters A to Z gives an empty string.
QString PhoneField::flag(const QString &region)
{
    if (region.size() != 2)
        return {};
    QString out;
    for (const QChar ch : region.toUpper()) {
        if (ch < QLatin1Char('A') || ch > QLatin1Char('Z'))
            return {};
        const char32_t indicator = 0x1F1E6 + (ch.unicode() - 'A');
        // The indicators lie above 0xFFFF and do not fit one QChar, hence the conversion from
        // UCS-4.
        out += QString::fromUcs4(&indicator, 1);
    }
    return out;
}

// The literal country keeps the field usable with "+86" when the list is empty or lacks the
// initial region.
PhoneField::PhoneField(const Options &options, QWidget *parent)
    : QWidget(parent)
    , m_country(country(kInitialRegion).value_or(Country { kInitialRegion, "86", "China" }))
{
    setObjectName(QStringLiteral("phoneField"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    auto *face = new QWidget;
    auto *faceRow = new QHBoxLayout(face);
    faceRow->setContentsMargins(0, 0, 0, 0);
    faceRow->setSpacing(6);
    faceRow->addWidget(dropArrow());
    m_countryLabel = new QLabel;
    m_countryLabel->setFont(QuilFont::make(15));
    faceRow->addWidget(m_countryLabel);
    m_countryButton = new QuilButtonWidget(face, [this] { openPicker(); });
    m_countryButton->setObjectName(QStringLiteral("phoneCountry"));
    m_countryButton->setHoverHighlight(false);
    m_countryButton->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_countryButton);

    InputField::Options number;
    if (!options.iconAsset.isEmpty())
        number.icon = new AssetImage(options.iconAsset, QSizeF(20, 20));
    number.keyboardType = InputField::KeyboardType::phone;
    number.textInputAction = InputField::TextInputAction::next;
    number.onChanged = [this](const QString &t) { emit phoneChanged(t); };
    m_number = new InputField(options.hintText, number);
    m_number->setObjectName(QStringLiteral("phoneNumber"));
    row->addWidget(m_number, 1);
    refreshCountry();
}

QString PhoneField::phone() const
{
    return m_number->text();
}

QString PhoneField::countryText() const
{
    return flag(m_country.region) + QStringLiteral(" +") + m_country.dialCode;
}

// An unknown region changes nothing and emits nothing. A known one is stored before the signal, so
// a slot that reads countryNum() gets the new code; picking the current country again emits as
// well.
void PhoneField::selectRegion(const QString &region)
{
    const auto picked = country(region);
    if (!picked)
        return;
    m_country = *picked;
    refreshCountry();
    emit countryNumChanged(m_country.dialCode);
}

void PhoneField::openPicker()
{
    auto *picker = new CountryPicker;
    connect(picker, &CountryPicker::chosen, this, &PhoneField::selectRegion);
    UI::widgetPopup(picker, true);
}

void PhoneField::refreshCountry()
{
    m_countryLabel->setText(countryText());
}

class CountryPicker::List : public QListWidget {
public:
    List()
    {
        setObjectName(QStringLiteral("countryList"));
        setFrameShape(QFrame::NoFrame);
        setFont(QuilFont::make(14));
        setUniformItemSizes(true);
        setStyleSheet(QStringLiteral("QListWidget::item { padding-left: 14px; }"));
    }
    // Replaces all rows. The name hides QWidget::show() for calls made through a List pointer.
    void show(const QList<PhoneField::Country> &rows)
    {
        clear();
        for (const auto &c : rows) {
            auto *item = new QListWidgetItem(PhoneField::flag(c.region) + QStringLiteral("  ")
                + c.name + QStringLiteral("  +") + c.dialCode);
            // The region travels with the item as data; choose() and shownRegions() read it from
            // there and never parse the displayed text.
            item->setData(Qt::UserRole, c.region);
            item->setSizeHint(QSize(0, 36));
            addItem(item);
        }
    }
};

CountryPicker::CountryPicker(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("countryPicker"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#countryPicker { background: white; border-radius: 8px; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 8);
    column->setSpacing(0);
    QuilSearchBox::Options o;
    o.hintText = lg(QStringLiteral("Search country"));
    o.autofocus = true;
    o.showCancel = false;
    o.bgColor = QColor(0xFFF2F3F5);
    auto *box = new QuilSearchBox([this](const QString &q) { search(q); }, {}, o);
    m_searchBox = box;
    column->addWidget(box);
    m_list = new List;
    column->addWidget(m_list, 1);
    connect(m_list, &QListWidget::itemClicked, this,
        [this](QListWidgetItem *item) { choose(item->data(Qt::UserRole).toString()); });
    m_list->show(PhoneField::countries());
}

InputField *CountryPicker::searchField() const
{
    // The cast holds because the constructor is the one place that sets `m_searchBox`, and it
    // stores a QuilSearchBox.
    return static_cast<QuilSearchBox *>(m_searchBox)->field();
}

QStringList CountryPicker::shownRegions() const
{
    QStringList out;
    for (int i = 0; i < m_list->count(); ++i)
        out.append(m_list->item(i)->data(Qt::UserRole).toString());
    return out;
}

void CountryPicker::search(const QString &query)
{
    m_list->show(PhoneField::filter(PhoneField::countries(), query));
}

void CountryPicker::choose(const QString &region)
{
    // The signal goes out before the popup closes, so the phone field already shows the new
    // country by then.
    emit chosen(region);
    UI::closePopup(this, region);
}
