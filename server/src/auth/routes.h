// Route groups of the auth domain: session (login, logout, status checks)
// and staff (users, profile).
#pragma once
#include "http/router.h"

namespace vendra::auth {

void session_routes(http::Router& r);
void user_routes(http::Router& r);

}  // namespace vendra::auth
