// The devices the account is signed in on, online and not online, each but the current one with
// a right-click "Delete" that signs it out.
#pragma once

#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <qcorotask.h>

class QVBoxLayout;

class DevicesPage : public QWidget {
    Q_OBJECT
public:
    explicit DevicesPage(QWidget *parent = nullptr);

    // The row title: `device_name`, else "%name% device" with the capitalised system or
    // "Unknown".
    static QString titleOf(const QVariantMap &device);
    // Only the boolean true counts.
    static bool isOnline(const QVariantMap &device);
    static bool isCurrent(const QVariantMap &device);
    // The id as it goes into the delete path: a whole number without a fraction ("12").
    static QString idText(const QVariant &id);

    const QVariantList &online() const { return m_online; }
    const QVariantList &offline() const { return m_offline; }
    QWidget *body() const { return m_body; }

    QCoro::Task<> getData();
    // Asks "Confirm delete?", then signs out the device at `index` of one of the lists.
    void confirmDelete(bool onlineList, int index);
    QCoro::Task<> deleteDevice(bool onlineList, int index);

private:
    void rebuild();
    QWidget *createList(const QVariantList &list, bool onlineList);
    QWidget *item(const QVariantMap &device);

    QVariantList m_online;
    QVariantList m_offline;
    QVBoxLayout *m_host = nullptr;
    QPointer<QWidget> m_body;
};
