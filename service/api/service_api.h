// Endpoint groups of the local service; each registers its handlers on the router.
#pragma once

#include "service/service_http.h"

#include <QByteArray>
#include <QString>

class ServiceRouter;
class ServiceStore;
class LocalService;

namespace ServiceApi {
void registerIndex(ServiceRouter &router); // sign-in, before a session exists
void registerUser(ServiceRouter &router); // the signed-in account
void registerFriend(ServiceRouter &router); // friends
void registerChat(ServiceRouter &router); // chats, groups, uploads
void registerGroup(ServiceRouter &router); // group records, members and roles
void registerMoment(ServiceRouter &router); // the moments feed
void registerCover(ServiceRouter &router); // the moments header's cover
void registerDevice(ServiceRouter &router); // signed-in devices, account removal
void registerNotify(ServiceRouter &router); // system notices
void registerMe(ServiceRouter &router); // the client update check
// registration, SMS codes, recovery, phone binding, password change
void registerAccount(ServiceRouter &router);
void registerWeb(ServiceRouter &router); // mini-apps and work-screen tools
// GET of the plain web pages under /web/ that the in-app browser is tried on.
ServiceReply serveWebPage(const LocalService &service, const QString &path);
// GET of the licence ("/license.html") and privacy ("/privacy.html") pages the settings link to.
ServiceReply serveLegalPage(const QString &path);
// GET and HEAD of an uploaded file under /files/ (no session needed, as for any file URL).
ServiceReply serveFile(const ServiceStore &store, const QString &path);
// A small 24-bit BMP picture: a vertical blend from `top` to `bottom` (0xRRGGBB), which every
// image reader takes without plugins.
QByteArray demoPicture(quint32 top, quint32 bottom);
// The demo data set of the run command.
void loadDemo(LocalService &service);
} // namespace ServiceApi
