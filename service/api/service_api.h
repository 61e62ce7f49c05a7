// Endpoint groups of the local service; each registers its handlers on the router.
#pragma once

#include "service/service_http.h"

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
// GET and HEAD of an uploaded file under /files/ (no session needed, as for any file URL).
ServiceReply serveFile(const ServiceStore &store, const QString &path);
// The demo data set of the run command.
void loadDemo(LocalService &service);
} // namespace ServiceApi
