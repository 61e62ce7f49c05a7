// Who may see the signed-in user's moments, how far back friends may look, and what strangers
// see; saved in one request, then the user info is reloaded.
#pragma once

#include "moments/privacy/moment_privacy_values.h"

#include <QStringList>
#include <QWidget>

#include <qcorotask.h>

class InputField;
class QVBoxLayout;
class TextController;

class MomentPrivacyPage : public QWidget {
    Q_OBJECT
public:
    explicit MomentPrivacyPage(QWidget *parent = nullptr);

    const MomentPrivacyValues &values() const { return m_values; }
    TextController *strangerLimitController() const { return m_limit; }

    void setWhoCanSee(const QString &who);
    void setFriendViewRange(const QString &range);
    void setAllowStrangers(bool allow);
    QCoro::Task<> pickWho();
    QCoro::Task<> pickRange();
    // The deny list when `deny`, else the allow list.
    QCoro::Task<> pickFriends(bool deny);
    QCoro::Task<> save();

private:
    // An action sheet of `values` under `title`, each shown as `label` gives it; the one tapped
    // goes to `pick`.
    QCoro::Task<> pickOne(QStringList values, QString (*label)(const QString &),
        void (MomentPrivacyPage::*pick)(const QString &), QString title);
    void onUser();
    void rebuild();

    MomentPrivacyValues m_values;
    TextController *m_limit = nullptr;
    QVBoxLayout *m_cards = nullptr;
};
