/*
 * Assembles a picker page from the top down: the frame with its bar, the search row, then the
 * list. Search row and list go into the column that PageFrame provides, so the order of the calls
 * is the order on screen. The struct only points at what it built and deletes nothing. The two
 * static helpers need no frame.
 */
#include "shell/components/picker_frame.h"

#include "foundation/app_theme.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "shell/components/picker_search_row.h"
#include "shell/components/quil_font.h"
#include "shell/components/row_list_view.h"
#include "shell/components/small_button.h"
#include "shell/page_frame.h"

#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

PickerFrame::PickerFrame(QWidget *page, QWidget *leading, const QString &title, QWidget *trailing,
    std::function<void(const QString &)> onSearch)
{
    auto *titleLabel = new QLabel(title);
    titleLabel->setFont(QuilFont::fromStyle(AppTheme::current().titleLarge));
    // Only the column pointer is kept from this temporary, which is gone after the statement.
    column = PageFrame(page,
        PageFrame::Options()
            .background(AppTheme::current().pageBackground)
            .leading(leading)
            .middle(titleLabel)
            .trailing(trailing)
            .borderless())
                 .column;

    // The search box: a placeholder until the first tap, then the field for good.
    searchRow = PickerSearchRow::addTo(column, page, std::move(onSearch));

    list = new QListView(page);
    RowListView::setUp(list);
    QPalette listPal = list->palette();
    // Base is the palette role an item view fills its viewport with.
    listPal.setColor(QPalette::Base, Qt::white);
    list->setPalette(listPal);
    // Stretch 1 gives the list the height that the other parts leave over.
    column->addWidget(list, 1);
}

QLabel *PickerFrame::barText(const QString &text, std::optional<QColor> color)
{
    auto *label = new QLabel(text);
    label->setFont(QuilFont::make(sp(32)));
    // Without a colour the label keeps its default palette.
    if (color) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, *color);
        label->setPalette(pal);
    }
    return label;
}

void PickerFrame::showDoneCount(SmallButton *done, qsizetype ticked)
{
    const QString text = lg(QStringLiteral("Done"));
    // With 3 ticks this gives "Done(3)", with 0 plain "Done". arg() works on the suffix alone,
    // before the join, so a percent sign in the translated word is never taken for a placeholder.
    done->setText(ticked == 0 ? text : text + QStringLiteral("(%1)").arg(ticked));
    done->setDisable(ticked == 0);
}
