#include "app/routes.h"

#include "auth/routes.h"
#include "backup/backup.h"
#include "catalogue/catalogue.h"
#include "natures/natures.h"
#include "sales/sales.h"
#include "search/search.h"
#include "shops/shops.h"

namespace vendra {

// A new domain adds its group here (and its tables to a new migration).
http::Router build_router() {
  http::Router r;
  auth::session_routes(r);
  auth::user_routes(r);
  shops::routes(r);
  natures::routes(r);
  backup::routes(r);
  search::routes(r);
  catalogue::routes(r);
  sales::routes(r);
  return r;
}

}  // namespace vendra
