// The rules of the profile pages that depend on values only: flags, photos, phones, the remark.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace ProfileValues {

inline constexpr int kMaxRecentPhotos = 10;

// A flag counts only as the boolean true (route parameters arrive as texts).
bool isTrue(const QVariant &v);
// Present and not the empty text.
bool hasText(const QVariantMap &m, const QString &key);

// Up to ten distinct, trimmed, non-empty image addresses of the moments, in the server's order.
QStringList recentPhotos(const QVariant &moments);
// The number as shown and dialled: its first "+86 " removed.
QString shownPhone(QString phone);
// Addresses the profile's home page row may open: http(s) and "www." ones.
bool isOpenableHomepage(const QString &address);

// The remark form filled from a profile: user_id, name, tag, phone (from remark_phone), remark;
// a key missing from the profile stays none.
QVariantMap remarkForm(const QVariantMap &profile);
// Whether the form differs from the profile (none equals only none).
bool remarkChanged(const QVariantMap &form, const QVariantMap &profile);
// The profile after an accepted remark: name and nickname swap as the remark name comes or goes.
void applyRemark(QVariantMap &profile, const QVariantMap &result);

} // namespace ProfileValues
