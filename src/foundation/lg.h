// Translation lookup by English source text, with "%name%" placeholders.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

// Named arguments, replaced in the order given.
using LgArgs = QList<QPair<QString, QVariant>>;

QString lg(const QString &key, const LgArgs &args = {});
