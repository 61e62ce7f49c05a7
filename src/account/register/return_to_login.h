// The way back to the sign-in page after a registration or a password reset.
#pragma once

class QWidget;

namespace ReturnToLogin {
// Pops the navigator of `page` (the root navigator when the page is gone) until "/" or
// "/pages/login" is on top; the sign-in page then sets its own window size.
void from(QWidget *page);
} // namespace ReturnToLogin
