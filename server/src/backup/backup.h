// Account-scoped SQL dumps: only the caller's account, never secrets.
#pragma once
#include <string>
#include <vector>

#include "db/database.h"
#include "http/router.h"

namespace vendra::backup {

// A table in the dump: `where` selects the account's rows with one "?"
// standing for the account id; `masked` columns are written as '!'.
struct ExportedTable {
  std::string table;
  std::string where;
  std::vector<std::string> masked;
};
// Later domains append their tables (in foreign-key order); a table already
// listed is ignored.
void add_table(ExportedTable t);

struct Dump {
  std::string text;
  int tables = 0;
  int64_t rows = 0;
};
Dump dump_account(db::Conn& c, int64_t compte_id);

void routes(http::Router& r);

}  // namespace vendra::backup
