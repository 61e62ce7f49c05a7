// A label in one of the theme's text styles: its font and its colour.
#pragma once

#include "foundation/app_theme.h"

#include <QString>
#include <Qt>

class QLabel;

QLabel *styledLabel(
    const QString &text, const TextStyle &style, Qt::TextFormat format = Qt::PlainText);
