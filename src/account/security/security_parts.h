// What the phone binding and password popups share: the back arrow that closes the popup, the
// white rounded boxes of their fields and a bound phone read from the user info.
#pragma once

#include "shell/components/input_field.h"
#include "shell/page_frame.h"

#include <QVariantMap>
#include <QWidget>

class QLabel;
class SmsCountdown;

namespace SecurityParts {

// Closes the popup that holds `popup`.
QWidget *closeArrow(QWidget *popup);
// A title label for the middle of a popup's bar.
QLabel *barTitle(const QString &text);
// The frame of these popups: the page colour, and the bar with the close arrow, `title` and
// `trailing`.
PageFrame::Options frame(QWidget *popup, const QString &title, QWidget *trailing = nullptr);
// A white box with rounded corners around `content`, with an optional label before it.
QWidget *box(QWidget *content, const QString &label = {});
// The box "Code": the code field beside the countdown that sends the code.
QWidget *codeBox(InputField *code, SmsCountdown *countdown);
QLabel *caption(const QString &text);
// A password field: its text goes to `store` as it changes and on Enter (`enter`), which with
// `submit` also submits the form.
InputField::Options password(InputField::TextInputAction enter,
    std::function<void(const QString &)> store, std::function<void()> submit = {});
// Gives the box labels of `popup` one width, that of the longest, so that no label is cut and
// the fields start in one column.
void alignLabels(QWidget *popup);

// A phone is bound: `phone` is present and, as text, not blank.
bool hasBoundPhone(const QVariantMap &userInfo);
// "+", `country_num` ("86" when absent), a blank and `phone`; "" when no phone is bound.
QString boundPhoneText(const QVariantMap &userInfo);

} // namespace SecurityParts
