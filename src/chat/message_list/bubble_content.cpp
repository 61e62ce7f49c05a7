/*
 * Maps each message type to one shared content object, and turns a left press and release into a
 * clicked() call.
 */
#include "chat/message_list/bubble_content.h"

#include <QHash>
#include <QMouseEvent>

namespace {
// Built on first use, so registration does not depend on static initialisation order.
QHash<QString, std::shared_ptr<BubbleContent>> &registry()
{
    static QHash<QString, std::shared_ptr<BubbleContent>> contents;
    return contents;
}
} // namespace

void BubbleContents::add(const QString &type, std::shared_ptr<BubbleContent> content)
{
    // Registering a type again replaces its content.
    registry().insert(type, std::move(content));
}

BubbleContent *BubbleContents::forType(const QString &type)
{
    auto it = registry().constFind(type);
    // The registry keeps ownership; callers only borrow the pointer.
    return it == registry().cend() ? nullptr : it->get();
}

void BubbleContents::clearForTest()
{
    registry().clear();
}

bool ClickOpenContent::mousePress(
    QMouseEvent *e, QPoint, const QVariantMap &, const BubbleContext &)
{
    return e->button() == Qt::LeftButton;
}

bool ClickOpenContent::mouseRelease(
    QMouseEvent *e, QPoint, const QVariantMap &message, const BubbleContext &)
{
    if (e->button() != Qt::LeftButton)
        return false;
    clicked(message);
    return true;
}
