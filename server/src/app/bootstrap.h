// The platform's first account and the demo data set.
#pragma once
#include <ostream>

#include "db/database.h"

namespace vendra {

// On an empty database: the first account, its head shop and its
// administrator (VENDRA_ADMIN_EMAIL / VENDRA_ADMIN_PASSWORD, else
// admin@vendra.local with a generated password printed once on `out`).
// `admin_email_default` replaces admin@vendra.local (seed-demo passes
// admin@demo.vendra); `password_default` replaces the generated password.
void ensure_platform(db::Conn& c, std::ostream& out, const std::string& admin_email_default = "admin@vendra.local",
                     const std::string& password_default = "");

// Idempotent: one shop per business nature in the first account and one
// user per staff role in each shop.
void seed_demo(db::Conn& c, std::ostream& out);

}  // namespace vendra
