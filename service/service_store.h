// The local service's in-memory data: users with their key pairs, and session tokens.
#pragma once

#include "service/service_crypto.h"
#include "service/service_http.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// Who may see a user's moments; the names are those of the user info's `moment_privacy`.
struct ServiceMomentPrivacy {
    QString whoCanSee = QStringLiteral("friends"); // friends, only_me, allow_list, deny_list
    QString friendViewRange = QStringLiteral("all"); // all, 3d, 1m, 6m
    bool allowStrangers = false;
    int strangerLimit = 10;
    QList<qint64> allowUserIds;
    QList<qint64> denyUserIds;
};

struct ServiceUser {
    qint64 id = 0;
    QString username;
    // The plain password as given when the user is added; the store keeps only its salted hash
    // and empties this field.
    QString password;
    QByteArray passwordSalt;
    QByteArray passwordHash; // empty: the account has no password
    QString name;
    QString avatar;
    QString phone;
    QString countryNum = QStringLiteral("86");
    QString bio;
    QString homepage;
    QString cover;
    bool removed = false; // the account was removed: it can no longer sign in
    QString money = QStringLiteral("0.00");
    QString frozen = QStringLiteral("0.00");
    // Account settings by name ("1" on, "0" off); the groups' order is fixed by the store.
    QHash<QString, QString> settings;
    // The pair handed out at login; made at the first login when empty.
    ServiceCrypto::KeyPair keys;
    // Further keys of the user answer, kept as given.
    ServiceJson extra = ServiceJson::object();
    ServiceMomentPrivacy momentPrivacy = {};
};

// A file uploaded through chat/upload, served under /files/.
struct ServiceFile {
    QString id;
    QString name; // the last segment of the uploaded file name
    QByteArray contentType;
    QByteArray data;
    qint64 owner = 0;
};

// How one user keeps another: friendship, that user's switches for the chat, and the remark.
struct ServiceFriendLink {
    bool isFriend = false;
    bool isBlack = false;
    bool isTop = false;
    bool remind = true;
    QString remarkName; // shown in place of the nickname when not empty
    QString remarkPhone;
    QString tag;
    QString remark;
};

// A group chat, with each member's own switches for it.
struct ServiceGroup {
    struct Member {
        qint64 userId = 0;
        QString nick; // the member's nickname in the group; "" for none
        QString title; // the member's own name for the group; "" shows the group's title
        bool isTop = false;
        bool remind = true;
        bool showNick = false;
        bool isAdmin = false;
        bool stopChat = false; // muted by an editor
    };
    QString id;
    QString title;
    QString logo;
    qint64 creator = 0;
    QList<Member> members;
    int maxMemberCount = 500;
    bool allowInvite = false;
    bool needValidate = false;
    bool canAddFriend = true;
    bool stopChat = false; // only editors may speak
    bool isStop = false; // dissolved

    // The creator or an administrator.
    bool isEditor(qint64 userId) const;
    // A member who may write into the group now: the group is not dissolved, and an editor, or
    // neither muted alone nor under the group-wide "no speech".
    bool maySpeak(qint64 userId) const;

    const Member *member(qint64 userId) const;
    Member *member(qint64 userId);
};

// One chat message the service relayed, kept for the sync answers.
struct ServiceMessage {
    qint64 id = 0; // the server's message id, rising in the order accepted
    QString uuid;
    qint64 from = 0;
    qint64 to = 0; // one-to-one peer
    QString groupId;
    ServiceJson data; // as the sender sent it
    QString time;
    QSet<qint64> readBy;
    bool recalled = false;
};

// A post of a user's moments feed; `images` are URL texts, a path beginning with "/" being one
// of this service's own files.
struct ServiceMoment {
    struct Like {
        qint64 id = 0; // from the sequence of likes and comments across all moments
        qint64 userId = 0;
        QString time;
    };
    struct Comment {
        qint64 id = 0; // from the sequence of likes and comments across all moments
        qint64 userId = 0;
        qint64 replyCommentId = 0; // 0 for a top-level comment
        qint64 replyUserId = 0;
        QString content;
        QString time;
    };
    qint64 id = 0;
    qint64 userId = 0;
    QString content;
    QStringList images;
    QString time;
    QString video = {}; // "" for none
    QList<Like> likes = {}; // in the order given
    QList<Comment> comments = {}; // in the order written
};

// How far one user has read the likes, comments and friends' moments that concern them.
struct ServiceMomentReadState {
    qint64 sinceLikeId = 0;
    qint64 sinceCommentId = 0;
    qint64 sinceFriendMomentId = 0;
    bool bootstrapped = false;
    // How far the interactions sheet was read: clearing the badge leaves the sheet its rows.
    qint64 sheetLikeId = 0;
    qint64 sheetCommentId = 0;
};

struct ServiceSession {
    QString token;
    qint64 userId = 0;
    QString deviceId;
    QString pushToken;
    qint64 id = 0; // the entry's id in the user's device list
    QString deviceName; // as the client named itself at sign-in
    QString deviceSystem;
    QString lastTime; // "yyyy-MM-dd HH:mm:ss" of the session's latest request
};

class ServiceStore {
public:
    ServiceStore();

    // Adds a user; a zero id takes the next free one. Returns the stored user.
    ServiceUser &addUser(ServiceUser user);
    ServiceUser *user(qint64 id);
    // By user name or phone, as the sign-in page accepts either.
    ServiceUser *userByLogin(const QString &login);
    const std::vector<std::unique_ptr<ServiceUser>> &users() const { return m_users; }

    // The user's key pair, made on first use (RSA key generation is slow; most users never sign
    // in).
    const ServiceCrypto::KeyPair &keysOf(ServiceUser &user);

    ServiceSession &openSession(qint64 userId, const QString &deviceId, const QString &pushToken);
    ServiceSession *session(const QString &token);
    ServiceUser *userForToken(const QString &token);
    void closeSession(const QString &token);
    // The user's sessions in the order opened.
    QList<const ServiceSession *> sessionsOf(qint64 userId) const;
    ServiceSession *sessionById(qint64 userId, qint64 id);
    // Every session ends, as when a service that keeps them in memory restarts.
    void forgetSessions();

    // Replaces the password by its salted hash; an empty text leaves the account without one.
    static void setPassword(ServiceUser &user, const QString &plain);
    static bool checkPassword(const ServiceUser &user, const QString &plain);

    // The user whose bound phone this is.
    ServiceUser *userByPhone(const QString &countryNum, const QString &phone);

    // SMS codes the service would have sent, by purpose ("register", "find_password", "bind",
    // "update_password") and phone. A new code replaces the previous one of the same purpose.
    QString issueSmsCode(const QString &type, const QString &countryNum, const QString &phone);
    // The code last sent, for tests; none when nothing was sent.
    std::optional<QString> smsCode(
        const QString &type, const QString &countryNum, const QString &phone) const;
    // True when `code` is the one sent; a matching code is used up.
    bool takeSmsCode(
        const QString &type, const QString &countryNum, const QString &phone, const QString &code);

    // The user info answer, with its settings groups in display order.
    ServiceJson userInfo(const ServiceUser &user) const;
    // True when the name is an account setting that can be switched (read-only ones cannot).
    bool isSetting(const QString &name) const;

    // Uploaded files by id.
    ServiceFile &addFile(ServiceFile file);
    const ServiceFile *file(const QString &id) const;
    // The URL path a file is served under: "/files/<id>/<name>".
    static QString filePath(const ServiceFile &file);

    // Both users become friends of each other.
    void makeFriends(qint64 a, qint64 b);
    // Neither is the other's friend any more.
    void unfriend(qint64 a, qint64 b);
    // How `owner` keeps `other` (created on first use: not a friend, reminders on).
    ServiceFriendLink &friendLink(qint64 owner, qint64 other);
    const ServiceFriendLink *findFriendLink(qint64 owner, qint64 other) const;

    // Accepted chat messages in the order accepted; the id is given here.
    ServiceMessage &addMessage(ServiceMessage message);
    ServiceMessage *message(const QString &uuid);
    const std::vector<std::unique_ptr<ServiceMessage>> &messages() const { return m_messages; }
    // Forgets every message (a test starts a conversation's history afresh).
    void clearMessages()
    {
        m_messageByUuid.clear();
        m_messages.clear();
    }
    // Whether `user` takes part in the message's chat. The creator who dissolved a group has
    // left its chat.
    bool isInChat(const ServiceMessage &m, qint64 user) const;

    // A chat as one user sees it: the name (the remark name before the nickname, the member's
    // own title before the group's), the picture and that user's switches of the chat.
    struct ChatFace {
        QString name;
        QString avatar;
        bool remind = true;
        bool isTop = false;
        bool showNick = false;
    };
    ChatFace userChatFace(qint64 viewer, qint64 other);
    ChatFace groupChatFace(qint64 viewer, const ServiceGroup &group) const;
    // Whether `owner` has put `other` on the blacklist.
    bool blocks(qint64 owner, qint64 other) const;

    // A zero-length id takes the next free one ("g1", "g2", ...).
    ServiceGroup &addGroup(ServiceGroup group);
    ServiceGroup *group(const QString &id);
    const std::vector<std::unique_ptr<ServiceGroup>> &groups() const { return m_groups; }

    // The id is given here; moments are listed newest first.
    ServiceMoment &addMoment(ServiceMoment moment);
    const std::vector<std::unique_ptr<ServiceMoment>> &moments() const { return m_moments; }
    ServiceMoment *moment(qint64 id);
    void removeMoment(qint64 id);
    // Ids of likes and comments: one rising sequence for both, so that ids order them in time.
    qint64 nextMomentLikeId() { return ++m_lastMomentReaction; }
    qint64 nextMomentCommentId() { return ++m_lastMomentReaction; }
    // Made on first use, not yet bootstrapped.
    ServiceMomentReadState &momentReadState(qint64 userId) { return m_momentReads[userId]; }

    int rsaBits = 2048;
    // System notices by user id, newest first; made at a user's first ask when absent.
    QHash<qint64, ServiceJson> notices;

private:
    std::vector<std::unique_ptr<ServiceUser>> m_users;
    QHash<QString, ServiceFile> m_files;
    QHash<QPair<qint64, qint64>, ServiceFriendLink> m_friendLinks;
    std::vector<std::unique_ptr<ServiceGroup>> m_groups;
    std::vector<std::unique_ptr<ServiceMessage>> m_messages;
    QHash<QString, ServiceMessage *> m_messageByUuid;
    std::vector<std::unique_ptr<ServiceMoment>> m_moments;
    qint64 m_lastMoment = 0;
    qint64 m_lastMomentReaction = 0;
    QHash<qint64, ServiceMomentReadState> m_momentReads;
    qint64 m_nextFile = 1;
    qint64 m_nextGroup = 1;
    QHash<QString, ServiceSession> m_sessions;
    QHash<QString, QString> m_smsCodes; // "type|country|phone" to code
    qint64 m_nextId = 10001;
    qint64 m_nextSession = 1;
};
