// The frame a page stands in: its background, the navigation bar on top, and the column below it,
// optionally a scroll area whose body the page fills. A page builds it first in its constructor and
// adds its own content to `column` or `list`.
#pragma once

#include "shell/components/quil_navigation_bar.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <optional>

class QScrollArea;
class QVBoxLayout;
class QWidget;

class PageFrame {
public:
    // What of the scroll area paints its own background: both its viewport (base colour) and its
    // body (the page's colour, over what the page paints itself), the body only, or none.
    enum class ScrollFill { viewportAndBody, body, none };

    // Each setter returns the options, so a page names only what differs.
    struct Options {
        // The page fills its background with this colour (none: it paints none of its own).
        Options &background(const QColor &color);
        // No navigation bar.
        Options &noBar();
        Options &title(const QString &title);
        // The bar's slots (none: the back button rule, the title).
        Options &leading(QWidget *w);
        Options &middle(QWidget *w);
        Options &trailing(QWidget *w);
        Options &barColor(const QColor &color);
        Options &borderless();
        Options &staticBar(); // no transition between routes
        // Below the bar, above the body (a search box).
        Options &header(QWidget *w);
        // The body scrolls.
        Options &scroll(ScrollFill fill = ScrollFill::viewportAndBody);
        Options &noHorizontalScroll();

        std::optional<QColor> fill;
        bool navigation = true;
        QuilNavigationBar::Options bar;
        std::optional<QString> barTitle;
        QWidget *top = nullptr;
        bool scrolls = false;
        ScrollFill scrollFill = ScrollFill::viewportAndBody;
        Qt::ScrollBarPolicy horizontal = Qt::ScrollBarAsNeeded;
    };

    PageFrame(QWidget *page, const Options &options);

    // The page's own column (no margins, no spacing): the bar, the header, the scroll area.
    QVBoxLayout *column = nullptr;
    QuilNavigationBar *navigation = nullptr;
    QScrollArea *scroll = nullptr;
    // The scroll area's widget and its column (no margins, no spacing).
    QWidget *body = nullptr;
    QVBoxLayout *list = nullptr;

    // `w` fills its background with `color`; its children inherit it as their window colour.
    static void paintBackground(QWidget *w, const QColor &color);
    // A column on `w` with no margins and no spacing.
    static QVBoxLayout *bareColumn(QWidget *w = nullptr);
    // A scroll area with no frame whose widget follows its width.
    static QScrollArea *bareScroll(QWidget *parent = nullptr);
    // A page that rebuilds its body: the old `body` leaves `host` (hidden, deleted on the next
    // turn of the event loop) and a new empty one named `name` takes its place in `body`; the
    // page fills the column returned and puts the body in `host`.
    static QVBoxLayout *renewBody(QVBoxLayout *host, QPointer<QWidget> &body, const QString &name);
};
