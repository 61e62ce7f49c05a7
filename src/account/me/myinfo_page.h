// The profile page: the avatar changed in place, the name, ID, home page and bio through their
// editors, and the phone, QR card, moment privacy and password rows. It draws the stored user
// info, then every one that is published.
#pragma once

#include <QVariantMap>
#include <QWidget>

#include <qcorotask.h>

#include <functional>

class ListCell;
class QLabel;
class QuilAvatar;

class MyinfoPage : public QWidget {
    Q_OBJECT
public:
    // The picture picker of the avatar row: a local path, "" when cancelled. Tests install their
    // own; the default opens the file dialog for one image (no crop on the desktop).
    static inline std::function<QString()> pickImage;

    explicit MyinfoPage(QWidget *parent = nullptr);

    // "+86 138…" for a bound phone ("86" when the country is absent), else "".
    static QString phoneText(const QVariantMap &user);

    // The value shown at the right of a row ("Name", "ID", "Phone", "Home page", "Bio").
    QString shown(const QString &title) const;
    ListCell *row(const QString &title) const;
    const QVariantMap &user() const { return m_user; }

    QCoro::Task<> changeAvatar();
    void openEditor(const QString &title);

private:
    void draw();

    QVariantMap m_user;
    QuilAvatar *m_avatar = nullptr;
    QHash<QString, QLabel *> m_values;
    QHash<QString, ListCell *> m_rows;
};
