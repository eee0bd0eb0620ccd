// Stands in for the PHP runtime in the shell's tests. Each start writes
// <FAKE_PHP_RECORD>/call-<pid>.json with its arguments, working folder and
// environment. With "-S host:port" it serves that address until killed (or,
// with FAKE_PHP_NO_LISTEN set, only writes an error and waits to be killed); with
// "artisan" it prints a line on each output and exits with status 3.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

extern char** environ;

int main(int argc, char** argv) {
  nlohmann::json record;
  record["pid"] = getpid();
  record["argv"] = nlohmann::json::array();
  for (int i = 1; i < argc; ++i) record["argv"].push_back(argv[i]);
  record["cwd"] = std::filesystem::current_path().string();
  record["env"] = nlohmann::json::object();
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos) record["env"][entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  const char* dir = std::getenv("FAKE_PHP_RECORD");
  std::string base = dir ? dir : ".";
  std::string name = base + "/call-" + std::to_string(getpid());
  std::ofstream(name + ".tmp") << record.dump();
  std::filesystem::rename(name + ".tmp", name + ".json");

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "artisan") {
      std::printf("init: base prête\n");
      std::fprintf(stderr, "init: avertissement de test\n");
      return 3;
    }
    if (arg == "-S" && std::getenv("FAKE_PHP_NO_LISTEN")) {
      // A server that starts but never answers: complain, then idle until killed.
      std::fprintf(stderr, "PHP Fatal error:  bootstrap de test\n\n");
      std::fflush(stderr);
      for (;;) pause();
    }
    if (arg == "-S" && i + 1 < argc) {
      std::string address = argv[i + 1];
      int port = std::atoi(address.substr(address.rfind(':') + 1).c_str());
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      int one = 1;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
      if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
        std::fprintf(stderr, "Failed to listen on %s (reason: Address already in use)\n",
                     address.c_str());
        return 1;
      }
      std::printf("PHP fake development server started on %s\n", address.c_str());
      std::fflush(stdout);
      for (;;) {
        int c = accept(fd, nullptr, nullptr);
        if (c >= 0) close(c);
      }
    }
  }
  return 0;
}
