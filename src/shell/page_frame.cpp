/*
 * Turns a page's choices into the widgets around its content. The Options setters only record
 * values; the PageFrame constructor then builds the parts in one column, from top to bottom. Parts
 * that were not asked for leave their pointers null. The static helpers also serve pages that
 * build or rebuild a column on their own.
 */
#include "shell/page_frame.h"

#include <QScrollArea>
#include <QVBoxLayout>

PageFrame::Options &PageFrame::Options::background(const QColor &color)
{
    fill = color;
    return *this;
}

PageFrame::Options &PageFrame::Options::noBar()
{
    navigation = false;
    return *this;
}

PageFrame::Options &PageFrame::Options::title(const QString &title)
{
    barTitle = title;
    return *this;
}

PageFrame::Options &PageFrame::Options::leading(QWidget *w)
{
    bar.leading = w;
    return *this;
}

PageFrame::Options &PageFrame::Options::middle(QWidget *w)
{
    bar.middle = w;
    return *this;
}

PageFrame::Options &PageFrame::Options::trailing(QWidget *w)
{
    bar.trailing = w;
    return *this;
}

PageFrame::Options &PageFrame::Options::barColor(const QColor &color)
{
    bar.backgroundColor = color;
    return *this;
}

PageFrame::Options &PageFrame::Options::borderless()
{
    bar.showBorder = false;
    return *this;
}

PageFrame::Options &PageFrame::Options::staticBar()
{
    bar.transitionBetweenRoutes = false;
    return *this;
}

PageFrame::Options &PageFrame::Options::header(QWidget *w)
{
    top = w;
    return *this;
}

PageFrame::Options &PageFrame::Options::scroll(ScrollFill fill)
{
    scrolls = true;
    scrollFill = fill;
    return *this;
}

PageFrame::Options &PageFrame::Options::noHorizontalScroll()
{
    horizontal = Qt::ScrollBarAlwaysOff;
    return *this;
}

PageFrame::PageFrame(QWidget *page, const Options &options)
{
    if (options.fill)
        paintBackground(page, *options.fill);
    if (options.navigation) {
        navigation = new QuilNavigationBar(page, options.bar);
        // The title and the bar's slots count only when there is a bar; noBar() makes the
        // constructor pass over them.
        if (options.barTitle)
            navigation->setTitle(*options.barTitle);
    }
    column = bareColumn(page);
    if (navigation)
        column->addWidget(navigation);
    if (options.top)
        column->addWidget(options.top);
    // Without scroll() the members scroll, body and list stay null, and the page adds its content
    // to column.
    if (!options.scrolls)
        return;
    scroll = bareScroll();
    scroll->setHorizontalScrollBarPolicy(options.horizontal);
    body = new QWidget;
    list = bareColumn(body);
    // After setWidget(), which turns the body's fill on.
    scroll->setWidget(body);
    if (options.scrollFill != ScrollFill::viewportAndBody)
        scroll->viewport()->setAutoFillBackground(false);
    if (options.scrollFill == ScrollFill::none)
        body->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
}

void PageFrame::paintBackground(QWidget *w, const QColor &color)
{
    // The palette colour alone paints nothing on a plain widget; this flag makes Qt fill it.
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, color);
    w->setPalette(pal);
}

QVBoxLayout *PageFrame::bareColumn(QWidget *w)
{
    // The widget must not have a layout yet, since Qt refuses a second one.
    auto *column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

QScrollArea *PageFrame::bareScroll(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    return scroll;
}

QVBoxLayout *PageFrame::renewBody(QVBoxLayout *host, QPointer<QWidget> &body, const QString &name)
{
    // Null on the first call, or when the old body is already gone. Deletion is deferred, so a
    // rebuild may be started by a signal from a widget inside the old body.
    if (body) {
        host->removeWidget(body);
        body->hide();
        body->deleteLater();
    }
    // It has no parent until the page adds it to the host.
    body = new QWidget;
    body->setObjectName(name);
    return new QVBoxLayout(body);
}
