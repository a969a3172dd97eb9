// The bench server's access token: made from the kernel's random source at
// start, written to a file only the user can read, compared in constant time.
#ifndef VTX_TOOLS_VTXCTL_SERVE_ACCESS_TOKEN_H
#define VTX_TOOLS_VTXCTL_SERVE_ACCESS_TOKEN_H

#include <string>

// 32 random bytes as 64 hex digits; "" if the random source failed.
std::string makeToken();

// Whether `given` is `token`, in time that does not depend on where they differ.
bool sameToken(const std::string &given, const std::string &token);

// Where the token of the server at `host`:`port` is kept: a file in
// $XDG_RUNTIME_DIR when that is a folder of this user's that no one else may
// enter, else in /tmp/vtxctl-<uid>/ (made 0700 and checked alike). "" with
// `error` set when no safe folder can be had.
std::string tokenFilePath(const std::string &host, int port, std::string &error);

// Writes `token` to a new 0600 file at `path` (an old one is replaced).
bool writeTokenFile(const std::string &path, const std::string &token, std::string &error);

// Reads the token from `path`; "" with `error` set when it cannot.
std::string readTokenFile(const std::string &path, std::string &error);

#endif
