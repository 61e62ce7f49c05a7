// What a page shows as text, read from its widgets, for checks of what a user reads.
#pragma once

#include <QStringList>

class QWidget;

namespace ShownTexts {
// The texts of the visible labels, buttons and fields under `root` (a field's placeholder when
// it is empty), in widget order; rich text is read as plain text.
QStringList of(const QWidget *root);
} // namespace ShownTexts
