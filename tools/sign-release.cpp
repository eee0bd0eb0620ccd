// sign-release: keys and signatures for the desktop updater.
//
//   sign-release keygen <secret-key-file> <public-key-file>
//       Writes a new Ed25519 key pair (the secret key with mode 0600) and
//       prints the base64 of the public-key file: the VENDRA_UPDATER_PUBKEY
//       build setting.
//   sign-release sign <secret-key-file> <package>
//       Prints the package's signature, the "signature" of the manifest.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "os.h"
#include "signing.h"

namespace {

using namespace vendra::desktop;

int usage() {
  std::fprintf(stderr,
               "usage : sign-release keygen <clé-secrète> <clé-publique>\n"
               "        sign-release sign <clé-secrète> <paquet>\n");
  return 2;
}

bool write_private(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && ok;
}

int keygen(const char* secret_path, const char* public_path) {
  signing::KeyPair pair = signing::generate_key_pair();
  if (!write_private(secret_path, signing::secret_key_file(pair.secret_key))) {
    std::perror(secret_path);
    std::fprintf(stderr, "la clé secrète n'a pas été écrite (fichier existant ?)\n");
    return 1;
  }
  std::string pub = signing::public_key_file(pair.public_key);
  if (!os::write_file(public_path, pub)) {
    std::perror(public_path);
    return 1;
  }
  std::printf("%s\n", signing::base64_encode(pub).c_str());
  return 0;
}

int sign(const char* secret_path, const char* package_path) {
  auto secret_text = os::read_file(secret_path);
  if (!secret_text) {
    std::perror(secret_path);
    return 1;
  }
  auto secret = signing::parse_secret_key_file(*secret_text);
  if (!secret) {
    std::fprintf(stderr, "%s : %s\n", secret_path, secret.error().c_str());
    return 1;
  }
  auto package = os::read_file(package_path);
  if (!package) {
    std::perror(package_path);
    return 1;
  }
  std::printf("%s\n", signing::sign(secret.value(), *package).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return usage();
  std::string cmd = argv[1];
  if (cmd == "keygen") return keygen(argv[2], argv[3]);
  if (cmd == "sign") return sign(argv[2], argv[3]);
  return usage();
}
