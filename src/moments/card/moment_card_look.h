// The colours of the moment cards, shared by the feed and the detail page.
#pragma once

#include <QColor>

namespace MomentCardLook {

inline QColor text()
{
    return QColor(0xFF222222);
}
inline QColor grey()
{
    return QColor(0xFF8A8A8A);
}
inline QColor nameBlue()
{
    return QColor(0xFF576B95);
}
inline QColor red()
{
    return QColor(0xFFE64340);
}
inline QColor footer()
{
    return QColor(0xFFF3F3F5);
}
inline QColor placeholder()
{
    return QColor(0xFFEDEDED);
}
inline QColor videoBox()
{
    return QColor(0xFF1F1F1F);
}

} // namespace MomentCardLook
