// The general settings: language, devices, the version with its update check, the agreement
// and privacy pages, account removal and logout.
#pragma once

#include "account/settings/settings_card.h"

class ListCell;

class SettingsPage : public SettingsScaffold {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget *parent = nullptr);

    // "1.2.0(15)": the version, then the build in parentheses.
    static QString versionText(const QVariantMap &systemInfo);
    ListCell *row(const QString &title) const;
    void logout();

protected:
    void build(QVBoxLayout *column) override;

private:
    QList<ListCell *> m_rows;
};
