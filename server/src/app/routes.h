// Every route group of the API, assembled once at start-up.
#pragma once
#include "http/router.h"

namespace vendra {

http::Router build_router();

}  // namespace vendra
