/*
 * Fills a host widget from a builder once at the start and again on each change of the holder.
 */
#include "foundation/notifier_view.h"

#include <QVBoxLayout>

QWidget *NotifierView::build(
    NotifierBase &holder, std::function<QWidget *()> builder, QWidget *parent)
{
    auto *host = new QWidget(parent);
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto rebuild = [host, layout, builder = std::move(builder)] {
        // takeAt() hands over the layout item but not its widget, so both are deleted.
        while (QLayoutItem *item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        if (QWidget *child = builder()) {
            child->setParent(host);
            layout->addWidget(child);
        }
    };
    rebuild();
    // With the host as context object, the connection ends when the host is destroyed.
    QObject::connect(&holder, &NotifierBase::changed, host, rebuild);
    return host;
}
