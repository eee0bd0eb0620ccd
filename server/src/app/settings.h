// Run-time settings of `serve`, from the command line or VENDRA_* variables.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace vendra {

struct Settings {
  std::string listen_host = "127.0.0.1";
  int listen_port = 8001;
  std::string data_dir = "var";
  std::string database;         // sqlite:///…; empty = {data_dir}/database.sqlite
  std::string storage_dir;      // pictures; empty = {data_dir}/storage
  std::string public_base_url;  // empty = http://{listen}
  std::vector<std::string> cors_origins;  // app://localhost and the own origin are always allowed
  int token_idle_hours = 24;
  int token_max_days = 7;
  size_t body_limit_mb = 8;
  int threads = 8;            // database connections, i.e. handlers running at once
  int max_connections = 64;   // open client connections served at once (one HTTP thread each)

  std::string own_origin() const {
    return "http://" + listen_host + ":" + std::to_string(listen_port);
  }
};

}  // namespace vendra
