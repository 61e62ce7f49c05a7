// The account settings ("/pages/setting"): the settings groups of the user info as stored, then
// as reloaded. Switches post one setting each; other options are read-only.
#pragma once

#include "account/settings/settings_card.h"

#include <QHash>
#include <QStringList>
#include <QVariantList>

#include <qcorotask.h>

class SettingPage : public SettingsScaffold {
    Q_OBJECT
public:
    explicit SettingPage(QWidget *parent = nullptr);

    const QVariantList &groups() const { return m_groups; }
    // Whether the reload of the settings is on its way.
    bool isLoading() const { return m_loading; }
    QCoro::Task<> loadSettings();
    // Sets `value` on every option named `name`, redraws and posts it once; a refused post puts
    // the previous values back.
    QCoro::Task<> setNewValue(QString name, QString value);

protected:
    void build(QVBoxLayout *column) override;

private:
    // The value of each option named `name` set to `value`; returns the previous values by
    // (group, option) position.
    QList<QPair<int, QString>> apply(const QString &name, const QString &value);
    void take(const QVariantMap &info);
    QWidget *createOptions(const QVariantMap &group, const QStringList &order);
    QWidget *createOptionItem(const QString &name, const QVariantMap &option);

    // Switches turned while the reload is on its way: its answer may predate them.
    QHash<QString, QString> m_changedDuringLoad;
    bool m_loading = false;
    QVariantList m_groups;
    // Each group's option names in the service's order; m_groups' maps sort them.
    QList<QStringList> m_order;
};
