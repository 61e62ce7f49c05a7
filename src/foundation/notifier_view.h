// A widget that shows what a holder holds, rebuilt whenever the holder changes.
#pragma once

#include "foundation/notifier.h"

#include <QWidget>
#include <functional>

namespace NotifierView {

// A host whose one child `builder` makes again on every change of `holder`.
QWidget *build(NotifierBase &holder, std::function<QWidget *()> builder, QWidget *parent = nullptr);

} // namespace NotifierView
