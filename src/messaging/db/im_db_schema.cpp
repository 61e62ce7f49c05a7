// The schema of the local database: creation, the numbered upgrade steps, indexes and the
// summary backfill.
#include "messaging/db/im_db.h"
#include "messaging/db/im_db_connection.h"

#include <QDebug>

#include <sqlite3.h>

namespace {

// A new database gets these columns at once, an older one by the ALTER steps in upgrade(), so a
// column added here needs a step there as well. The default of refreshed_at sorts as text before a
// real date, so a chat that was never refreshed has its whole history compared as newer.
constexpr const char *createChatList
    = "CREATE TABLE chat_list (id integer primary key autoincrement, uuid varchar(50) unique, "
      "user_id varchar(50), group_id varchar(50), avatar varchar(255), title varchar(50), "
      "content text, msg_type varchar(20) default '', send_user_id varchar(50) default '', "
      "count integer default(0), time varchar(20), chat_type varchar(20), action varchar(20), "
      "unread TINYINT default(0), remind TINYINT default(0), status TINYINT default(0), "
      "is_top TINYINT default(0), show_nick TINYINT default(0), "
      "chat_key varchar(255) default NULL, updated_at VARCHAR(20), "
      "refreshed_at VARCHAR(20) DEFAULT '0000-00-00 00:00:00')";

// uuid is unique, so a message that arrives twice cannot take two rows. server_id stays 0 until a
// value is set and serves backfillLatest as the tie-break between messages of the same second.
constexpr const char *createMessageList
    = "CREATE TABLE message_list (id integer primary key autoincrement, "
      "server_id integer default 0, uuid varchar(50) unique, quote_id varchar(50) default NULL, "
      "send_user_id varchar(50) default NULL, group_id varchar(50), user_id varchar(50), "
      "content text, time varchar(20), msg_type varchar(20), action varchar(20), "
      "status TINYINT default(0), created_at VARCHAR(20))";

constexpr const char *createFailMessage
    = "CREATE TABLE fail_message (id integer primary key autoincrement, uuid varchar(50) unique, "
      "message text, created_at VARCHAR(20))";

// Messages the user deleted here: a history page of the service, which still has them, stores
// none of them again.
constexpr const char *createDeletedMessage
    = "CREATE TABLE deleted_message (id integer primary key autoincrement, "
      "uuid varchar(50) unique, created_at VARCHAR(20))";

constexpr const char *createContact
    = "CREATE TABLE contact (id integer primary key autoincrement, user_id varchar(50) unique, "
      "name varchar(50), username varchar(50), user_nick varchar(50) default NULL, "
      "avatar varchar(255), phone varchar(50), created_at VARCHAR(20))";

constexpr const char *createChatUser
    = "CREATE TABLE chat_user (id integer primary key autoincrement, user_id varchar(50) unique, "
      "name varchar(50), avatar varchar(255), phone varchar(50), bio varchar(255), "
      "created_at VARCHAR(20))";

// Only flag is unique here. The index on group_id and user_id is a plain one and would let the
// same pair in twice under different flags.
constexpr const char *createGroupChatUser
    = "CREATE TABLE group_chat_user (id integer primary key autoincrement, "
      "flag varchar(101) unique, group_id varchar(50), user_id varchar(50), name varchar(50), "
      "avatar varchar(255), created_at VARCHAR(20))";

// The member table as it was before it got its flag.
constexpr const char *createGroupChatUserWithoutFlag
    = "CREATE TABLE group_chat_user (id integer primary key autoincrement, "
      "group_id varchar(50), user_id varchar(50), name varchar(50), avatar varchar(255), "
      "created_at VARCHAR(20))";

// IF NOT EXISTS lets the list run again over a database that has some of these already. An index
// added here reaches existing databases only through an upgrade step that calls ensureIndexes
// again.
constexpr const char *indexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_chat_list_group_user ON chat_list(group_id, user_id)",
    "CREATE INDEX IF NOT EXISTS idx_chat_list_order ON chat_list(is_top, updated_at)",
    "CREATE INDEX IF NOT EXISTS idx_message_chat_user_order ON message_list(group_id, user_id, "
    "time, id)",
    "CREATE INDEX IF NOT EXISTS idx_message_group_order ON message_list(group_id, time, id)",
    "CREATE INDEX IF NOT EXISTS idx_message_unread ON message_list(group_id, user_id, status, "
    "send_user_id, created_at)",
    "CREATE INDEX IF NOT EXISTS idx_message_server_id ON message_list(server_id)",
    "CREATE INDEX IF NOT EXISTS idx_message_pending_send ON message_list(status, action, "
    "created_at)",
    "CREATE INDEX IF NOT EXISTS idx_group_chat_user_group_user ON group_chat_user(group_id, "
    "user_id)",
};

// A message belongs to the group conversation of its group_id when that is not '', else to the
// one-to-one conversation of its user_id; a one-to-one chat (group_id '') only takes messages
// whose group_id is ''.
#define CHAT_MATCHES(m)                                                                            \
    "((chat_list.group_id <> '' AND " m ".group_id = chat_list.group_id) OR "                      \
    "(chat_list.group_id = '' AND " m ".group_id = '' AND " m ".user_id = chat_list.user_id))"

// Ranks the messages of each conversation, newest first, and copies the first into its chat row.
// The partition has two parts so that equal ids stay apart: group '7' falls under (1, '7'), the
// one-to-one chat with user '7' under (0, '7'). Of two messages of the same second with server_id
// 0 and 41, the one with 41 wins. A chat without messages matches nothing and keeps its columns.
constexpr const char *backfillLatest
    = "UPDATE chat_list SET content = l.content, msg_type = l.msg_type, "
      "send_user_id = l.send_user_id, status = l.status, time = l.time, action = l.action "
      "FROM (SELECT group_id, user_id, content, msg_type, send_user_id, status, time, action "
      "FROM (SELECT group_id, user_id, content, msg_type, send_user_id, status, time, action, "
      "ROW_NUMBER() OVER (PARTITION BY (group_id <> '') IS 1, "
      "CASE WHEN group_id <> '' THEN group_id ELSE user_id END "
      "ORDER BY time DESC, server_id DESC, id DESC) AS rn FROM message_list) "
      "WHERE rn = 1) AS l WHERE " CHAT_MATCHES("l");

// The dates are compared as text, which follows time order only while both columns use the same
// year-first format. A send_user_id of NULL is not counted, because NULL <> '' is not true. A chat
// without matching messages gets 0.
constexpr const char *backfillCount
    = "UPDATE chat_list SET count = (SELECT COUNT(*) FROM message_list m WHERE " CHAT_MATCHES(
        "m") " AND m.send_user_id <> '' AND m.status = 2 AND m.created_at > "
             "chat_list.refreshed_at)";

// Derived from count alone, so it has to run after backfillCount.
constexpr const char *backfillUnread
    = "UPDATE chat_list SET unread = CASE WHEN count > 0 THEN 1 ELSE 0 END";

#undef CHAT_MATCHES

void run(sqlite3 *db, const char *sql)
{
    ImDbConnection::exec(db, sql);
}

} // namespace

// For an empty database only: these statements have no IF NOT EXISTS, so a table that is there
// already makes the call throw. The indexes come last because they name the tables.
void ImDb::createTables(sqlite3 *db)
{
    for (const char *sql : { createChatList, createMessageList, createFailMessage, createContact,
             createChatUser, createGroupChatUser, createDeletedMessage })
        run(db, sql);
    ensureIndexes(db);
}

void ImDb::ensureIndexes(sqlite3 *db)
{
    for (const char *sql : indexes)
        run(db, sql);
}

void ImDb::backfillChatSummaries(sqlite3 *db)
{
    run(db, backfillLatest);
    run(db, backfillCount);
    run(db, backfillUnread);
}

// Each step looks at oldVersion alone, so an old database runs through the later steps in order:
// from 9 it makes the indexes, adds the two summary columns, backfills, checks the indexes again
// and adds deleted_message; from 13 it does only the last. newVersion is just logged, and the
// version number is not stored here. A step that fails throws, and the ones after it do not run.
void ImDb::upgrade(sqlite3 *db, int oldVersion, int newVersion)
{
    qInfo().noquote()
        << QStringLiteral("[im_db] database upgrade: %1 -> %2").arg(oldVersion).arg(newVersion);
    if (oldVersion < 3)
        run(db,
            "ALTER TABLE chat_list ADD COLUMN refreshed_at VARCHAR(20) DEFAULT '0000-00-00 "
            "00:00:00'");
    if (oldVersion < 4)
        run(db, "ALTER TABLE chat_list ADD COLUMN show_nick TINYINT default(0)");
    // Short-lived: a database this old also takes the step below 8, which drops this table and
    // makes the one with the flag.
    if (oldVersion < 5)
        run(db, createGroupChatUserWithoutFlag);
    if (oldVersion < 8) {
        // SQLite cannot add a UNIQUE column with ALTER TABLE, so the table is replaced and its
        // member rows are lost. Its index goes with it and is made again by the step below 10.
        run(db, "DROP TABLE IF EXISTS group_chat_user");
        run(db, createGroupChatUser);
    }
    // Has to come before the index step, since idx_message_server_id names this column.
    if (oldVersion < 9)
        run(db, "ALTER TABLE message_list ADD COLUMN server_id integer default 0");
    if (oldVersion < 10)
        ensureIndexes(db);
    // backfillChatSummaries writes both columns, so they must exist before the step below 12.
    if (oldVersion < 11) {
        run(db, "ALTER TABLE chat_list ADD COLUMN msg_type varchar(20) default ''");
        run(db, "ALTER TABLE chat_list ADD COLUMN send_user_id varchar(50) default ''");
    }
    if (oldVersion < 12)
        backfillChatSummaries(db);
    // Gives databases of versions 10 to 12 the indexes they lack; for older ones, which ran the
    // same list above, it changes nothing.
    if (oldVersion < 13)
        ensureIndexes(db);
    if (oldVersion < 14)
        run(db, createDeletedMessage);
}
