// What the account settings page shows, and what the service lists, as option names per group.
#pragma once

#include "service/service_http.h"

#include <QList>
#include <QStringList>

class SettingPage;

namespace SettingRows {
// The option names of each group of the page, top to bottom: by their places in the column
// layouts, which hold before the page has been laid out.
QList<QStringList> of(SettingPage &page);
// The option names of each settings group of a user info answer, in the order it lists them.
QList<QStringList> of(const ServiceJson &info);
} // namespace SettingRows
