// Configured resources and their aliases: the resource file of this machine
// (VTX_VISA_RESOURCES, else $XDG_CONFIG_HOME/vtx4000/resources.conf, else
// ~/.config/vtx4000/resources.conf). One resource a line, its name and, if
// wanted, an alias after it; '#' starts a comment line:
//
//     TCPIP::127.0.0.1::INSTR          tcpip
//     TCPIP::127.0.0.1::5025::SOCKET
//
// A configured resource is listed by viFindRsrc as it is written, never
// probed; an alias stands for its resource wherever a resource name is taken.
#ifndef VTX_PLATFORM_VISA_RESOURCE_CONFIG_H
#define VTX_PLATFORM_VISA_RESOURCE_CONFIG_H

#include <strings.h>

#include <string>
#include <vector>

#include "platform/visa.h"
#include "platform/wire/resource_name.h"

// Longest alias, and the file's bounds: a larger file or a longer line is refused.
constexpr std::size_t kVtxMaxAlias = 64;
constexpr std::size_t kVtxMaxResourceFile = std::size_t{64} * 1024;
constexpr std::size_t kVtxMaxResourceLine = 512;

// Resource names and aliases compare without case.
inline bool vtxvisa_same_name(const std::string &a, const std::string &b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

struct VtxConfiguredResource {
    std::string name;   // the canonical spelling of the resource
    std::string alias;  // "" when it has none
};

// Parses the text of a resource file into *out, in the order written. False
// at the first fault, with its line (from 1) in *line and its cause in *why:
// a malformed or unserved resource name, a bad alias (letters, digits, '_',
// '-' and '.', a letter first, at most 64 long, and nothing that reads as a
// resource name), a resource or an alias named twice (aliases compare
// without case), text after the alias, a control character or a NUL, a line
// over 512 bytes. *out is then empty: a faulty file configures nothing.
bool vtxvisa_parse_resource_file(const std::string &text, std::vector<VtxConfiguredResource> *out,
                                 unsigned *line, std::string *why);

// The resource file's path: VTX_VISA_RESOURCES when set (empty: no file),
// else under $XDG_CONFIG_HOME or $HOME/.config (each only when absolute).
// "" when there is none.
std::string vtxvisa_resource_file_path();

// The configured resources of the resource file, read afresh. None when
// there is no file; none, and a trace line with the path, the line and the
// cause, when it cannot be read (not a regular file, too large, unreadable)
// or is faulty. Never blocks: a FIFO or a device in its place is refused.
std::vector<VtxConfiguredResource> vtxvisa_configured_resources();

// Parses `name` as vtxvisa_parse_resource does; a name that is no resource
// name is looked up as an alias of the resource file, and its resource
// parsed. *alias (when not null) receives the resource's alias, "" when it
// has none; the file is read only when the name needs it or alias is asked
// for. The statuses of vtxvisa_parse_resource.
ViStatus vtxvisa_resolve_resource(const char *name, VtxResource *out, char alias[VI_FIND_BUFLEN]);

#endif
