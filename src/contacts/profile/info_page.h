// The profile of one user: the header card with the call, message and remark buttons, the
// moments entry with the latest photos, the notes kept about the user, and a more menu with the
// friend and blacklist actions.
#pragma once

#include "foundation/app_router.h"
#include "shell/components/quil_menu.h"

#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <qcorotask.h>

class QVBoxLayout;
class QuilPopMenu;

class InfoPage : public QWidget {
    Q_OBJECT
public:
    // The call starts this long after its entry of the call sheet was chosen.
    static inline int callDelayMs = 200;

    explicit InfoPage(const RouteParams &params, QWidget *parent = nullptr);

    const QVariantMap &profile() const { return m_profile; }
    const QStringList &recentPhotos() const { return m_photos; }
    bool photosLoading() const { return m_photosLoading; }
    QuilPopMenu *moreButton() const { return m_more; }
    // The entries of the more menu as it would open now.
    QuilMenuEntries morePopList();
    // The body: its named children are what the user sees (tests find rows by object name).
    QWidget *body() const { return m_body; }

    // The actions of the header card.
    void tapAvatar();
    void copyUsername();
    void showCallSheet();
    void sendMessage();
    QCoro::Task<> onTapRemark();

private:
    QCoro::Task<> getInfo();
    QCoro::Task<> loadRecentPhotos();
    QCoro::Task<> reloadFlags();
    void rebuild();
    QWidget *header();
    QWidget *buttons();
    QWidget *photoRow();
    // Confirms, then runs the friend operation and applies the flags it changes on success.
    void friendAction(const QString &question,
        QCoro::Task<> (*operation)(QVariantMap, std::function<void()>), QVariantMap flags,
        bool reload = false);

    QVariantMap m_profile;
    QStringList m_photos;
    bool m_photosLoading = false;
    QuilPopMenu *m_more = nullptr;
    QVBoxLayout *m_host = nullptr;
    QWidget *m_body = nullptr;
};
