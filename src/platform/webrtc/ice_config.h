// The ICE server list of the settings, in the form webrtcbin takes it.
#pragma once

#include <QStringList>
#include <QVariantList>

struct IceConfig {
    // "stun://host:port"; empty for none. webrtcbin takes one STUN server.
    QString stunServer;
    // "turn(s)://user:password@host:port[?transport=..]"; never logged.
    QStringList turnServers;
    // Why an entry was left out, for the log (no credentials in these).
    QStringList ignored;

    // Entries {"url", "username", "credential"}: "stun:h:p", "turn:h:p[?transport=..]",
    // "turns:h:p".
    static IceConfig fromServers(const QVariantList &servers);
};
