// Token, token file and its folder.
#include "tools/vtxctl/serve/access_token.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kTokenBytes = 32;

// A folder that is ours and closed to everyone else, not a link to one.
bool privateFolder(const std::string &path) {
    struct stat st = {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & 077) == 0;
}

std::string fallbackFolder(std::string &error) {
    std::string folder = "/tmp/vtxctl-" + std::to_string(getuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot make " + folder + ": " + std::strerror(errno);
        return "";
    }
    if (!privateFolder(folder)) {
        error = folder + " is not a private folder of this user; the token is not written there";
        return "";
    }
    return folder;
}

}  // namespace

std::string makeToken() {
    unsigned char bytes[kTokenBytes];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return "";
        got += static_cast<size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

bool sameToken(const std::string &given, const std::string &token) {
    unsigned char differ = given.size() == token.size() ? 0 : 1;
    for (size_t i = 0; i < token.size(); ++i)
        differ |= static_cast<unsigned char>(token[i] ^ (i < given.size() ? given[i] : 0));
    return differ == 0 && !token.empty();
}

std::string tokenFilePath(const std::string &host, int port, std::string &error) {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = runtime && *runtime == '/' && privateFolder(runtime)
                             ? std::string(runtime)
                             : fallbackFolder(error);
    if (folder.empty()) return "";
    return folder + "/vtxctl-serve-" + host + "-" + std::to_string(port) + ".token";
}

bool writeTokenFile(const std::string &path, const std::string &token, std::string &error) {
    unlink(path.c_str());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const std::string line = token + "\n";
    const bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (close(fd) != 0 || !ok) {
        error = "cannot write " + path;
        unlink(path.c_str());
        return false;
    }
    return true;
}

std::string readTokenFile(const std::string &path, std::string &error) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read the token file " + path + ": " + std::strerror(errno);
        return "";
    }
    char buffer[128];
    const ssize_t n = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    std::string token(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
    if (token.empty()) error = "the token file " + path + " is empty";
    return token;
}
