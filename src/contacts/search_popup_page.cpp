/*
 * Builds the shared frame of the search pages and routes edits to them. The box calls typeText(),
 * which stores the text and then calls onSearch(), where a derived page searches and uses
 * showNone() when there is nothing to list. As onSearch() is pure virtual it cannot run from this
 * constructor, so derived pages start their first search or draw themselves.
 */
#include "contacts/search_popup_page.h"

#include "foundation/app_theme.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "shell/components/input_field.h"
#include "shell/components/quil_font.h"
#include "shell/components/quil_search_box.h"
#include "shell/page_frame.h"

#include <QLabel>
#include <QVBoxLayout>

SearchPopupPage::SearchPopupPage(const QString &text, const QString &hint, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_hint(hint)
{
    PageFrame::paintBackground(this, AppTheme::current().canvas);
    m_column = PageFrame::bareColumn(this);
    QuilSearchBox::Options options;
    options.keyword = text;
    options.bgColor = AppTheme::current().pageBackground;
    options.onCancel = [this] { UI::closePopup(this); };
    auto edited = [this](const QString &t) { typeText(t); };
    m_box = new QuilSearchBox(edited, edited, options, this);
    m_box->setObjectName(QStringLiteral("searchBox"));
    m_column->addWidget(m_box);
    // Left out of the column here, so that a derived page can place it below its own list.
    m_none = new QLabel(this);
    m_none->setObjectName(QStringLiteral("noneView"));
    m_none->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_none->setContentsMargins(0, 60, 0, 0);
    m_none->setTextFormat(Qt::PlainText);
    m_none->setFont(QuilFont::fromStyle(AppTheme::current().bodyLarge));
    QPalette grey = m_none->palette();
    grey.setColor(QPalette::WindowText, AppTheme::current().bodyLarge.color);
    m_none->setPalette(grey);
    m_none->hide();
}

void SearchPopupPage::typeText(const QString &text)
{
    // Stored first, because onSearch() reads it back through searchText().
    m_text = text;
    onSearch();
}

void SearchPopupPage::showNone(bool show)
{
    m_none->setText(m_text.isEmpty() ? lg(m_hint) : lg(QStringLiteral("No data found")));
    m_none->setVisible(show);
}
