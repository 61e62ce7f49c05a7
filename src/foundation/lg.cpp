#include "foundation/lg.h"

// Placeholder lookup until the message catalogs land: the key itself with its arguments filled.
QString lg(const QString &key, const LgArgs &args)
{
    QString text = key;
    for (const auto &[name, value] : args)
        text.replace(QLatin1Char('%') + name + QLatin1Char('%'),
                     value.isNull() ? QStringLiteral("null") : value.toString());
    return text;
}
