// The texts of a widget tree that still read in another language than the one shown.
#pragma once

#include <QStringList>

class QWidget;

namespace StaleTexts {

// Every label, button text, field hint and list cell title under `root` (shown or not) that
// belongs to the other catalog: with `locale` "zh_CN", an English source text that the Chinese
// catalog translates; with "en_US", a text with Chinese characters. The few texts that read the
// same in both languages ("中文简体", "English", "朋友圈") and `alsoFixed` are left out.
QStringList of(const QWidget *root, const QString &locale, const QStringList &alsoFixed = {});

} // namespace StaleTexts
