/*
 * Builds a fixed-size icon button; the image is set in the body because it takes the already
 * constructed base widget as its parent.
 */
#include "chat/composer/message_pc_tool.h"

#include "foundation/units.h"
#include "shell/components/asset_image.h"

MessagePcTool::MessagePcTool(std::function<void()> onTap, const QString &iconAsset, QWidget *parent)
    : QuilButtonWidget(nullptr, std::move(onTap), parent)
    , m_icon(iconAsset)
{
    setChild(new AssetImage(iconAsset, QSizeF(r(kIconSize), r(kIconSize)), this));
    setFixedSize(ri(kIconSize), ri(kIconSize));
    setCursor(Qt::PointingHandCursor);
    setToolTip(QString());
}
