/*
 * Runs the real server binary as a child process for API tests. The constructor picks a loopback
 * port and has a separate `seed-demo` run fill a fresh temporary data folder. It then starts
 * `serve` and polls the health route until the server answers. Tests speak HTTP through call, log
 * in through login or token, and read or write the server's SQLite file directly through sql,
 * scalar and text. Every child process gets the same environment from spawn and appends its output
 * to one server.log. server() hands out a single shared instance, and the destructor sends
 * SIGTERM, waits, and removes the folder unless VENDRA_KEEP_TEST_DATA is set.
 */
#include "test_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace vendra::test {

namespace {

// Binding port 0 makes the kernel choose a free port, which getsockname reads back before the
// socket is closed, so the server can bind it afterwards.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// If execv fails, the child exits with 127, which the constructor's seed check treats as failure
// and run returns as is.
pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
  pid_t pid = fork();
  if (pid == 0) {
    // A crashed test program leaves no server behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Fixing these variables here means seeding and serving never depend on the caller's shell,
    // including any admin account settings.
    setenv("VENDRA_DEMO_PASSWORD", kDemoPassword, 1);
    setenv("VENDRA_PWHASH", "fast", 1);
    unsetenv("VENDRA_ADMIN_EMAIL");
    unsetenv("VENDRA_ADMIN_PASSWORD");
    FILE* f = freopen(log.c_str(), "a", stdout);
    (void)f;
    // Stderr is pointed at the redirected stdout, so both streams append to the same log.
    dup2(fileno(stdout), 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Each helper opens its own connection and closes it on scope exit. The 5000 ms busy timeout lets
// a query wait while the running server holds a lock.
struct Db {
  sqlite3* h = nullptr;
  explicit Db(const std::string& path) {
    if (sqlite3_open(path.c_str(), &h) != SQLITE_OK) throw std::runtime_error("cannot open test database");
    sqlite3_busy_timeout(h, 5000);
  }
  ~Db() { sqlite3_close(h); }
};

}  // namespace

TestServer::TestServer(std::vector<std::string> extra_args) {
  char tmpl[] = "/tmp/vendra-api-test-XXXXXX";
  dir_ = mkdtemp(tmpl);
  port_ = free_port();
  const std::string bin = VENDRA_SERVER_BIN;
  const std::string log = dir_ + "/server.log";
  pid_t seed = spawn({bin, "seed-demo", "--data-dir", dir_}, log);
  int st = 0;
  waitpid(seed, &st, 0);
  // Serving starts only after seeding exits normally with status 0; death by a signal also counts
  // as failure.
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) throw std::runtime_error("seed-demo failed, see " + log);
  std::vector<std::string> args = {bin, "serve", "--data-dir", dir_, "--listen", "127.0.0.1:" + std::to_string(port_)};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  pid_ = spawn(args, log);
  httplib::Client c("127.0.0.1", port_);
  // 200 tries with 25 ms pauses give the server roughly five seconds, plus request time, before
  // the constructor throws.
  for (int i = 0; i < 200; ++i) {
    if (auto r = c.Get("/api/health"); r && r->status == 200) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  throw std::runtime_error("vendra-server did not answer, see " + log);
}

TestServer::~TestServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int st = 0;
    waitpid(pid_, &st, 0);
  }
  if (!std::getenv("VENDRA_KEEP_TEST_DATA")) std::filesystem::remove_all(dir_);
}

Reply TestServer::call(const std::string& method, const std::string& path, const std::string& token,
                       const std::optional<nlohmann::json>& body, const httplib::Headers& headers,
                       const std::string& raw_body) {
  httplib::Client c("127.0.0.1", port_);
  c.set_read_timeout(10, 0);
  // Identity encoding and no decompression keep the body exactly as the server sent it. A raw_body
  // replaces the JSON body, and POST or PUT always get a JSON Content-Type, even with no body.
  c.set_decompress(false);
  httplib::Request req;
  req.method = method;
  req.path = path;
  req.headers = headers;
  if (!req.has_header("Accept-Encoding")) req.headers.emplace("Accept-Encoding", "identity");
  if (!token.empty()) req.headers.emplace("Authorization", "Bearer " + token);
  if (body) req.body = body->dump();
  if (!raw_body.empty()) req.body = raw_body;
  if (!req.body.empty() || method == "POST" || method == "PUT") req.headers.emplace("Content-Type", "application/json");
  auto res = c.send(req);
  Reply out;
  // A request that gets no response returns status 0 with null JSON.
  if (!res) return out;
  out.status = res->status;
  out.body = res->body;
  out.headers = res->headers;
  out.json = nlohmann::json::parse(res->body, nullptr, false);
  if (out.json.is_discarded()) out.json = nullptr;
  return out;
}

int TestServer::run(const std::vector<std::string>& args) {
  std::vector<std::string> full = {VENDRA_SERVER_BIN};
  full.insert(full.end(), args.begin(), args.end());
  pid_t pid = spawn(full, dir_ + "/server.log");
  int st = 0;
  waitpid(pid, &st, 0);
  // Death by a signal is reported as -1.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string TestServer::login(const std::string& email, const std::string& password) {
  Reply r = call("POST", "/api/login", "", nlohmann::json{{"email", email}, {"password", password}});
  EXPECT_EQ(r.status, 200) << email << ": " << r.body;
  // The failed expectation is already recorded, so callers simply get an empty token.
  if (r.status != 200) return "";
  return r.json["access_token"].get<std::string>();
}

void TestServer::sql(const std::string& statement) {
  Db db(dir_ + "/database.sqlite");
  char* err = nullptr;
  if (sqlite3_exec(db.h, statement.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string e = err ? err : "?";
    sqlite3_free(err);
    throw std::runtime_error("SQL failed: " + e + " — " + statement);
  }
}

// std::stoll throws when text returns empty, that is when there is no row or the value is NULL.
long long TestServer::scalar(const std::string& query) { return std::stoll(text(query)); }

std::string TestServer::text(const std::string& query) {
  Db db(dir_ + "/database.sqlite");
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db.h, query.c_str(), -1, &st, nullptr) != SQLITE_OK)
    throw std::runtime_error("SQL failed: " + query);
  std::string out;
  // Only the first column of the first row is read.
  if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  return out;
}

TestServer& server() {
  // This function-local static starts on the first call and is destroyed at program exit.
  static TestServer s({"--allowed-origin", "http://tablette.local:4200", "--body-limit-mb", "1"});
  return s;
}

const std::string& TestServer::token(const std::string& email) {
  auto it = tokens_.find(email);
  // A failed login stores "" as well, so later calls with that e-mail don't retry.
  if (it == tokens_.end()) it = tokens_.emplace(email, login(email)).first;
  return it->second;
}

long long TestServer::shop_of(const std::string& nature) {
  // Slugs are fixed words of the demo data, never outside input.
  return scalar("SELECT b.id FROM boutiques b JOIN natures n ON n.id = b.nature_id WHERE n.slug = '" + nature +
                "' ORDER BY b.id");
}

}  // namespace vendra::test
