// Endpoint groups of the local service; each registers its handlers on the router.
#pragma once

class ServiceRouter;
class LocalService;

namespace ServiceApi {
void registerIndex(ServiceRouter &router); // sign-in, before a session exists
void registerUser(ServiceRouter &router); // the signed-in account
// The demo data set of the run command.
void loadDemo(LocalService &service);
} // namespace ServiceApi
