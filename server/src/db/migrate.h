// Numbered schema migrations, compiled into the program and applied in order.
#pragma once
#include <string>
#include <vector>

#include "db/database.h"

namespace vendra::db {

struct Migration {
  int version;
  const char* name;
  const char* sql;
};

const std::vector<Migration>& migrations();

// Applies every migration not yet recorded in schema_migrations, each in its
// own transaction. Answers the versions applied.
std::vector<int> migrate(Conn& c);

// Highest applied version (0 on an empty database).
int schema_version(Conn& c);

// Splits a migration text into statements; trigger bodies stay whole.
std::vector<std::string> split_statements(const std::string& sql, Engine engine);

}  // namespace vendra::db
