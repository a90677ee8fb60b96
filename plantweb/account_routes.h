#pragma once
// Signing in and out, who is signed in, and the admin's accounts (docs/plant-web-api.md:
// /api/login, /api/logout, /api/me, /api/accounts...).
namespace httplib {
class Server;
}

namespace velta::plantweb {

class RouteContext;

void addAccountRoutes(httplib::Server& server, RouteContext& context);

}  // namespace velta::plantweb
