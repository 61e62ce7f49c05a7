// Names and message texts drawn beside other text, each as a directional isolate: an override or
// embedding inside one (U+202E and its kin) cannot reorder what is drawn around it.
#pragma once

#include <QString>

class QFontMetricsF;

namespace BidiText {

// The text between U+2068 (first strong isolate) and U+2069 (pop directional isolate).
QString isolated(const QString &text);
// The text cut to `width` as one line, isolated, with the ellipsis of a cut outside the isolate.
QString elidedIsolated(const QString &text, const QFontMetricsF &metrics, qreal width);

} // namespace BidiText
