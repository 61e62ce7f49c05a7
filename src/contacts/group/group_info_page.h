// The join page of a group reached by its id ("/pages/group_info"): the group's avatar, name
// and size, a line when it is dissolved or disabled, and "Join this group chat".
#pragma once

#include "foundation/app_router.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <qcorotask.h>

class QLabel;
class QVBoxLayout;
class SmallButton;

class GroupInfoPage : public QWidget {
    Q_OBJECT
public:
    explicit GroupInfoPage(const RouteParams &params, QWidget *parent = nullptr);

    const QString &groupId() const { return m_groupId; }
    const QVariantMap &group() const { return m_group; }
    bool isLoading() const { return m_group.isEmpty(); }
    // "此群已解散" for status 1, "此群已被平台停用" for 2, "" otherwise.
    static QString stateLine(const QVariantMap &group);
    // Only a group whose status is 0 can be joined; one without a status cannot.
    static bool canJoin(const QVariantMap &group);
    // The chat that opens after joining: its key is the group id followed by "_".
    static QVariantMap chatOf(const QVariantMap &group);

    QWidget *body() const { return m_body; }
    SmallButton *joinButton() const { return m_join; }
    QCoro::Task<> join();

private:
    QCoro::Task<> loadInfo();
    void rebuild();

    QString m_groupId;
    QVariantMap m_group;
    QVBoxLayout *m_host = nullptr;
    QWidget *m_body = nullptr;
    SmallButton *m_join = nullptr;
};
