// The resource file: where it is, how it is read (bounded, never blocking),
// and the aliases it gives.
#include "platform/visa/resource_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/visa_trace.h"

namespace {

void traceFault(const std::string &path, unsigned line, const char *why) {
    vtxvisa_trace_text(VI_NULL, "resource file", VI_ERROR_INV_SETUP, "%.200s:%u: %s", path.c_str(),
                       line, why);
}

// Reads the whole file at `path` into *text, bounded. False with the cause
// in *why; a missing file is true with *text empty.
bool readBounded(const std::string &path, std::string *text, const char **why) {
    // O_NONBLOCK: a FIFO put in the file's place must not hang the caller.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *why = std::strerror(errno);
        return errno == ENOENT;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok) *why = "not a regular file";
    if (ok && static_cast<std::size_t>(st.st_size) > kVtxMaxResourceFile) {
        ok = false;
        *why = "file larger than 64 KiB";
    }
    char chunk[4096];
    while (ok) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            if (!ok) *why = std::strerror(errno);
            break;
        }
        text->append(chunk, static_cast<std::size_t>(got));
        if (text->size() > kVtxMaxResourceFile) {
            ok = false;
            *why = "file larger than 64 KiB";
        }
    }
    close(fd);
    return ok;
}

// The configured resource that `alias` names, or null.
const VtxConfiguredResource *byAlias(const std::vector<VtxConfiguredResource> &all,
                                     const std::string &alias) {
    for (const VtxConfiguredResource &r : all)
        if (!r.alias.empty() && vtxvisa_same_name(r.alias, alias)) return &r;
    return nullptr;
}

void copyAlias(const std::vector<VtxConfiguredResource> &all, const char *canonical,
               char alias[VI_FIND_BUFLEN]) {
    alias[0] = 0;
    for (const VtxConfiguredResource &r : all)
        if (vtxvisa_same_name(r.name, canonical))
            std::snprintf(alias, VI_FIND_BUFLEN, "%s", r.alias.c_str());
}

}  // namespace

std::string vtxvisa_resource_file_path() {
    if (const char *chosen = std::getenv("VTX_VISA_RESOURCES")) return chosen;
    const char *config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/vtx4000/resources.conf";
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/vtx4000/resources.conf";
    return "";
}

std::vector<VtxConfiguredResource> vtxvisa_configured_resources() {
    std::vector<VtxConfiguredResource> all;
    const std::string path = vtxvisa_resource_file_path();
    if (path.empty()) return all;
    std::string text;
    const char *cause = nullptr;
    if (!readBounded(path, &text, &cause)) {
        traceFault(path, 0, cause);
        return all;
    }
    unsigned line = 0;
    std::string why;
    if (!vtxvisa_parse_resource_file(text, &all, &line, &why)) traceFault(path, line, why.c_str());
    return all;
}

ViStatus vtxvisa_resolve_resource(const char *name, VtxResource *out, char alias[VI_FIND_BUFLEN]) {
    if (alias) alias[0] = 0;
    ViStatus st = vtxvisa_parse_resource(name, out);
    if (st != VI_ERROR_INV_RSRC_NAME && !(st >= VI_SUCCESS && alias)) return st;
    if (name && strnlen(name, kVtxMaxAlias + 1) > kVtxMaxAlias && st < VI_SUCCESS) return st;
    try {
        const std::vector<VtxConfiguredResource> all = vtxvisa_configured_resources();
        if (st >= VI_SUCCESS) {
            copyAlias(all, out->canonical, alias);
            return st;
        }
        const VtxConfiguredResource *found = name ? byAlias(all, name) : nullptr;
        if (!found) return st;
        st = vtxvisa_parse_resource(found->name.c_str(), out);
        if (st >= VI_SUCCESS && alias)
            std::snprintf(alias, VI_FIND_BUFLEN, "%s", found->alias.c_str());
        return st;
    } catch (const std::bad_alloc &) {
        return VI_ERROR_ALLOC;
    }
}
