// The text of a stored or received value: "" for a missing or null one.
#pragma once

#include <QString>
#include <QVariant>

namespace VariantText {

inline QString textOf(const QVariant &v)
{
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

} // namespace VariantText
