/*
 * Holds the service's users, sessions, SMS codes, files, friend links, groups, messages and
 * moments in memory, and builds the JSON that describes a user. Users, groups, messages and
 * moments sit behind unique_ptr, so references to them survive later additions. Sessions, files
 * and friend links are values in a QHash, so references to them should not be held across an
 * insertion into the same hash. A token from openSession() leads back to its user through
 * userForToken(). Nothing here takes a lock, so calls from several threads need guarding outside.
 */
#include "service/service_store.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QUrl>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>

namespace {

struct SettingOption {
    const char *name;
    const char *title;
    // A read-only option shows this text and has no value of its own; a switch has none.
    const char *valueTitle = nullptr;
    bool isSwitch() const { return valueTitle == nullptr; }
};

struct SettingGroup {
    const char *title;
    std::vector<SettingOption> options;
};

// The groups as the settings page lists them; the options are not in the order of their names,
// so a client that sorts them shows it.
const std::vector<SettingGroup> &settingGroups()
{
    // Built once and shared by addUser(), userInfo() and isSetting(), so a new entry gets its
    // default, its place in the answer and its switchability together. An entry with a third text
    // is read-only.
    static const std::vector<SettingGroup> groups {
        { "When Corvalin is not opened", { { "new_msg_remind", "New message remind" } } },
        { "When opening Corvalin",
            { { "new_msg_push", "Message notification banner" },
                { "open_remind_sound", "Message prompt tone" },
                { "message_sound", "Message Sound", "Default" },
                { "open_remind_vibrate", "Vibrate" } } },
    };
    return groups;
}

std::string s(const QString &v)
{
    return v.toStdString();
}

// The count is not stored beside a hash, so a hash made with one value cannot be checked with
// another.
constexpr int kHashRounds = 4000;

// PBKDF2 with HMAC-SHA256, giving 32 bytes. The same text and salt give the same bytes, which is
// what checkPassword() relies on.
QByteArray passwordDigest(const QString &plain, const QByteArray &salt)
{
    const QByteArray bytes = plain.toUtf8();
    QByteArray out(32, Qt::Uninitialized);
    PKCS5_PBKDF2_HMAC(bytes.constData(), int(bytes.size()),
        reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()), kHashRounds,
        EVP_sha256(), int(out.size()), reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

// The one place that forms the key, so issuing, reading and taking a code agree. Country and phone
// are trimmed, the type is not: " 86 " and "86" share a code.
QString smsKey(const QString &type, const QString &countryNum, const QString &phone)
{
    return type + QLatin1Char('|') + countryNum.trimmed() + QLatin1Char('|') + phone.trimmed();
}

} // namespace

ServiceStore::ServiceStore() = default;

ServiceUser &ServiceStore::addUser(ServiceUser user)
{
    if (user.id == 0)
        user.id = m_nextId;
    // Keeps the counter above the ids seen so far: adding id 20000 to a new store makes the next
    // automatic one 20001, while adding id 5 leaves it at 10001.
    m_nextId = std::max(m_nextId, user.id + 1);
    if (user.name.isEmpty())
        user.name = user.username;
    // Runs before the user is moved into the store, so the stored copy holds no plain text. With
    // an empty password, a hash already set by the caller is kept.
    if (!user.password.isEmpty())
        setPassword(user, user.password);
    for (const auto &group : settingGroups()) {
        for (const auto &option : group.options) {
            const QString name = QString::fromLatin1(option.name);
            // Fills in only the switches the caller left out; a given "0" stays, and read-only
            // options get no entry.
            if (option.isSwitch() && !user.settings.contains(name))
                user.settings.insert(name, QStringLiteral("1"));
        }
    }
    m_users.push_back(std::make_unique<ServiceUser>(std::move(user)));
    return *m_users.back();
}

// Also finds accounts marked removed, unlike userByLogin() and userByPhone(), so callers that care
// must check the flag.
ServiceUser *ServiceStore::user(qint64 id)
{
    for (auto &u : m_users) {
        if (u->id == id)
            return u.get();
    }
    return nullptr;
}

// Compares the text exactly as given, without trimming and without regard to the country number.
// If several accounts fit, the one added first is returned.
ServiceUser *ServiceStore::userByLogin(const QString &login)
{
    if (login.isEmpty())
        return nullptr;
    for (auto &u : m_users) {
        if (u->removed)
            continue;
        if (u->username == login || (!u->phone.isEmpty() && u->phone == login))
            return u.get();
    }
    return nullptr;
}

void ServiceStore::setPassword(ServiceUser &user, const QString &given)
{
    const QString plain = given; // may be user.password itself
    user.password.clear();
    user.passwordSalt.clear();
    user.passwordHash.clear();
    if (plain.isEmpty())
        return;
    // A fresh salt on each call, so setting the same password twice gives two different hashes.
    QByteArray salt(16, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), int(salt.size()));
    user.passwordSalt = salt;
    user.passwordHash = passwordDigest(plain, salt);
}

bool ServiceStore::checkPassword(const ServiceUser &user, const QString &plain)
{
    // An account without a password matches nothing, not even an empty text.
    if (user.passwordHash.isEmpty() || plain.isEmpty())
        return false;
    return passwordDigest(plain, user.passwordSalt) == user.passwordHash;
}

ServiceUser *ServiceStore::userByPhone(const QString &countryNum, const QString &phone)
{
    // Only the arguments are trimmed; the stored number and country are compared as they are, so
    // they must be kept without surrounding spaces.
    const QString number = phone.trimmed();
    if (number.isEmpty())
        return nullptr;
    for (auto &u : m_users) {
        if (!u->removed && u->phone == number && u->countryNum == countryNum.trimmed())
            return u.get();
    }
    return nullptr;
}

QString ServiceStore::issueSmsCode(
    const QString &type, const QString &countryNum, const QString &phone)
{
    // The upper bound is exclusive, so codes run from 100000 to 999999 and have six digits with no
    // leading zero.
    const QString code = QString::number(QRandomGenerator::system()->bounded(100000, 1000000));
    m_smsCodes.insert(smsKey(type, countryNum, phone), code);
    return code;
}

// Reading leaves the code in place; only takeSmsCode() uses it up.
std::optional<QString> ServiceStore::smsCode(
    const QString &type, const QString &countryNum, const QString &phone) const
{
    const auto it = m_smsCodes.constFind(smsKey(type, countryNum, phone));
    if (it == m_smsCodes.cend())
        return std::nullopt;
    return it.value();
}

bool ServiceStore::takeSmsCode(
    const QString &type, const QString &countryNum, const QString &phone, const QString &code)
{
    const QString key = smsKey(type, countryNum, phone);
    const auto it = m_smsCodes.find(key);
    // The end check comes first because it.value() may not be read on a missing entry. A blank or
    // wrong code leaves the entry as it was, so the right one still works afterwards.
    if (it == m_smsCodes.end() || code.trimmed().isEmpty() || it.value() != code.trimmed())
        return false;
    m_smsCodes.erase(it);
    return true;
}

const ServiceCrypto::KeyPair &ServiceStore::keysOf(ServiceUser &user)
{
    // `rsaBits` is read only here, so changing it affects just the users who have no pair yet.
    if (user.keys.isNull())
        user.keys = ServiceCrypto::generateRsa(rsaBits);
    return user.keys;
}

// The device name and system stay empty for the caller to fill in through the returned reference.
// Use it right away, as another openSession() may move the hash's entries.
ServiceSession &ServiceStore::openSession(
    qint64 userId, const QString &deviceId, const QString &pushToken)
{
    ServiceSession session;
    session.token = QString::fromLatin1(ServiceCrypto::randomToken());
    session.userId = userId;
    session.deviceId = deviceId;
    session.pushToken = pushToken;
    // Rises with each session, which gives sessionsOf() its order; the hash itself has none.
    session.id = m_nextSession++;
    session.lastTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return *m_sessions.insert(session.token, session);
}

QList<const ServiceSession *> ServiceStore::sessionsOf(qint64 userId) const
{
    // The pointers lead into the hash, so the list is good only until a session is opened or
    // closed.
    QList<const ServiceSession *> out;
    for (const ServiceSession &s : m_sessions) {
        if (s.userId == userId)
            out.append(&s);
    }
    std::sort(out.begin(), out.end(),
        [](const ServiceSession *a, const ServiceSession *b) { return a->id < b->id; });
    return out;
}

// Both the user and the id must fit, so an id taken from another user's device list finds nothing.
ServiceSession *ServiceStore::sessionById(qint64 userId, qint64 id)
{
    for (ServiceSession &s : m_sessions) {
        if (s.userId == userId && s.id == id)
            return &s;
    }
    return nullptr;
}

ServiceSession *ServiceStore::session(const QString &token)
{
    auto it = m_sessions.find(token);
    return it == m_sessions.end() ? nullptr : &it.value();
}

// Null for an empty or unknown token, and also when the session's user is not in the store.
ServiceUser *ServiceStore::userForToken(const QString &token)
{
    if (token.isEmpty())
        return nullptr;
    const ServiceSession *s = session(token);
    return s ? user(s->userId) : nullptr;
}

void ServiceStore::closeSession(const QString &token)
{
    m_sessions.remove(token);
}

// The session counter is not reset, so ids from before are not given out again.
void ServiceStore::forgetSessions()
{
    m_sessions.clear();
}

ServiceJson ServiceStore::userInfo(const ServiceUser &user) const
{
    ServiceJson info = ServiceJson::object();
    info["id"] = user.id;
    info["user_id"] = user.id; // the moments service names the viewer by this key
    info["username"] = s(user.username);
    info["name"] = s(user.name);
    info["avatar"] = s(user.avatar);
    info["phone"] = s(user.phone);
    info["country_num"] = s(user.countryNum);
    info["bio"] = s(user.bio);
    info["homepage"] = s(user.homepage);
    // Tells only whether a password is set; the hash and salt stay out of the answer.
    info["password"] = !user.passwordHash.isEmpty();
    info["cover"] = s(user.cover);
    info["money"] = s(user.money);
    info["frozen"] = s(user.frozen);
    const ServiceMomentPrivacy &mp = user.momentPrivacy;
    // nlohmann::json turns a braced list of pairs that each begin with a string into an object,
    // and the id lists become arrays.
    info["moment_privacy"]
        = { { "whoCanSee", s(mp.whoCanSee) }, { "friendViewRange", s(mp.friendViewRange) },
              { "allowStrangers", mp.allowStrangers }, { "strangerLimit", mp.strangerLimit },
              { "allowUserIds", mp.allowUserIds }, { "denyUserIds", mp.denyUserIds } };
    ServiceJson groups = ServiceJson::array();
    for (const auto &group : settingGroups()) {
        ServiceJson options = ServiceJson::object();
        for (const auto &option : group.options) {
            ServiceJson o = ServiceJson::object();
            o["type"] = option.isSwitch() ? "switch" : "text";
            o["title"] = option.title;
            if (option.isSwitch()) {
                // The fallback is the same "1" that addUser() fills in, so an entry missing from
                // the map still reads as on.
                const QString value
                    = user.settings.value(QString::fromLatin1(option.name), QStringLiteral("1"));
                o["value"] = s(value);
            }
            // A switch has "value" and an empty "value_title"; a read-only option has its text
            // here and no "value" key at all.
            o["value_title"] = option.isSwitch() ? "" : option.valueTitle;
            options[option.name] = o;
        }
        groups.push_back({ { "title", group.title }, { "options", options } });
    }
    info["settings"] = groups;
    // Applied last, so an extra key replaces a built-in one of the same name: an extra "name" wins
    // over the user's own.
    for (auto it = user.extra.begin(); it != user.extra.end(); ++it)
        info[it.key()] = it.value();
    return info;
}

// Being listed is not enough: "open_remind_sound" is accepted, while "message_sound" has a fixed
// text and is refused.
bool ServiceStore::isSetting(const QString &name) const
{
    for (const auto &group : settingGroups()) {
        for (const auto &option : group.options) {
            if (option.isSwitch() && name == QLatin1String(option.name))
                return true;
        }
    }
    return false;
}

const ServiceGroup::Member *ServiceGroup::member(qint64 userId) const
{
    for (const Member &m : members) {
        if (m.userId == userId)
            return &m;
    }
    return nullptr;
}

bool ServiceGroup::isEditor(qint64 userId) const
{
    const Member *m = member(userId);
    // Membership comes first, so a creator who is no longer in the member list is not an editor.
    return m && (userId == creator || m->isAdmin);
}

bool ServiceGroup::maySpeak(qint64 userId) const
{
    const Member *m = member(userId);
    if (!m || isStop)
        return false;
    // Neither mute binds an editor. With the group's stopChat on, an administrator may speak and a
    // plain member may not, whatever the member's own flag says.
    return isEditor(userId) || (!stopChat && !m->stopChat);
}

ServiceGroup::Member *ServiceGroup::member(qint64 userId)
{
    for (Member &m : members) {
        if (m.userId == userId)
            return &m;
    }
    return nullptr;
}

ServiceFile &ServiceStore::addFile(ServiceFile file)
{
    // Unguessable, so a file is reached only through the path its uploader was given.
    file.id = QString::number(m_nextFile++) + QLatin1Char('-')
        + QString::fromLatin1(ServiceCrypto::randomToken().left(16));
    // Copied out so that the key does not depend on an object being moved in the same call.
    const QString id = file.id;
    return *m_files.insert(id, std::move(file));
}

const ServiceFile *ServiceStore::file(const QString &id) const
{
    const auto it = m_files.constFind(id);
    return it == m_files.cend() ? nullptr : &it.value();
}

// The name is percent-encoded, slashes included, so it stays a single path segment: "a b/c.txt"
// becomes "a%20b%2Fc.txt".
QString ServiceStore::filePath(const ServiceFile &file)
{
    return QStringLiteral("/files/") + file.id + QLatin1Char('/')
        + QString::fromLatin1(QUrl::toPercentEncoding(file.name));
}

// A link is stored for each direction, so both have to be set. Remarks, switches and blacklist
// flags already there are left alone.
void ServiceStore::makeFriends(qint64 a, qint64 b)
{
    friendLink(a, b).isFriend = true;
    friendLink(b, a).isFriend = true;
}

// Clears only the friendship flag on both sides; remark names, chat switches and the blacklist
// survive.
void ServiceStore::unfriend(qint64 a, qint64 b)
{
    friendLink(a, b).isFriend = false;
    friendLink(b, a).isFriend = false;
}

ServiceFriendLink &ServiceStore::friendLink(qint64 owner, qint64 other)
{
    return m_friendLinks[qMakePair(owner, other)];
}

// Unlike friendLink(), this creates nothing, so merely asking about a pair leaves no entry behind.
const ServiceFriendLink *ServiceStore::findFriendLink(qint64 owner, qint64 other) const
{
    const auto it = m_friendLinks.constFind(qMakePair(owner, other));
    return it == m_friendLinks.cend() ? nullptr : &it.value();
}

ServiceGroup &ServiceStore::addGroup(ServiceGroup group)
{
    if (group.id.isEmpty())
        group.id = QStringLiteral("g%1").arg(m_nextGroup++);
    m_groups.push_back(std::make_unique<ServiceGroup>(std::move(group)));
    return *m_groups.back();
}

// Dissolved groups are found as well; `isStop` tells them apart.
ServiceGroup *ServiceStore::group(const QString &id)
{
    for (auto &g : m_groups) {
        if (g->id == id)
            return g.get();
    }
    return nullptr;
}

ServiceMessage &ServiceStore::addMessage(ServiceMessage message)
{
    // One more than the number of messages held, so the first gets 1 and an id equals the vector
    // index plus one. This counts on messages not being removed singly; after clearMessages() the
    // ids start at 1 again.
    message.id = qint64(m_messages.size()) + 1;
    m_messages.push_back(std::make_unique<ServiceMessage>(std::move(message)));
    ServiceMessage *m = m_messages.back().get();
    // The index holds a plain pointer to the object the vector owns, so the two must be cleared
    // together. If a uuid comes twice, the index leads to the later message while the vector keeps
    // both.
    m_messageByUuid.insert(m->uuid, m);
    return *m;
}

ServiceMessage *ServiceStore::message(const QString &uuid)
{
    return m_messageByUuid.value(uuid);
}

bool ServiceStore::isInChat(const ServiceMessage &m, qint64 user) const
{
    // An empty group id marks a one-to-one message.
    if (m.groupId.isEmpty())
        return m.from == user || m.to == user;
    for (const auto &g : m_groups) {
        // After a group is dissolved its other members still count as taking part.
        if (g->id == m.groupId)
            return g->member(user) != nullptr && !(g->isStop && g->creator == user);
    }
    return false;
}

ServiceStore::ChatFace ServiceStore::userChatFace(qint64 viewer, qint64 other)
{
    ChatFace face;
    if (const ServiceUser *u = user(other)) {
        face.name = u->name;
        face.avatar = u->avatar;
    }
    // Runs after the nickname is set so that a remark name can replace it. Without a link the
    // defaults stand: reminders on, not at the top.
    if (const ServiceFriendLink *l = findFriendLink(viewer, other)) {
        if (!l->remarkName.isEmpty())
            face.name = l->remarkName;
        face.remind = l->remind;
        face.isTop = l->isTop;
    }
    return face;
}

// A viewer who is not a member gets the group's title and the default switches. The picture is the
// group's logo for everyone.
ServiceStore::ChatFace ServiceStore::groupChatFace(qint64 viewer, const ServiceGroup &group) const
{
    ChatFace face;
    face.name = group.title;
    face.avatar = group.logo;
    if (const ServiceGroup::Member *me = group.member(viewer)) {
        if (!me->title.isEmpty())
            face.name = me->title;
        face.remind = me->remind;
        face.isTop = me->isTop;
        face.showNick = me->showNick;
    }
    return face;
}

// Works in one direction: blocks(a, b) says nothing about blocks(b, a). No link means not blocked.
bool ServiceStore::blocks(qint64 owner, qint64 other) const
{
    const ServiceFriendLink *l = findFriendLink(owner, other);
    return l && l->isBlack;
}

ServiceMoment &ServiceStore::addMoment(ServiceMoment moment)
{
    // Counted separately from the vector's size, so the first id is 1 and the id of a removed
    // moment is not used again.
    moment.id = ++m_lastMoment;
    m_moments.push_back(std::make_unique<ServiceMoment>(std::move(moment)));
    return *m_moments.back();
}

ServiceMoment *ServiceStore::moment(qint64 id)
{
    for (const auto &m : m_moments)
        if (m->id == id)
            return m.get();
    return nullptr;
}

// Destroys the moment, so pointers obtained from moment() for it must be dropped first. An unknown
// id changes nothing.
void ServiceStore::removeMoment(qint64 id)
{
    std::erase_if(m_moments, [id](const auto &m) { return m->id == id; });
}
