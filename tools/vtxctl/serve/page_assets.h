// The bench page's files, built into vtxctl (page/*; see embed_page.cmake).
#ifndef VTX_TOOLS_VTXCTL_SERVE_PAGE_ASSETS_H
#define VTX_TOOLS_VTXCTL_SERVE_PAGE_ASSETS_H

#include <string>

struct PageAsset {
    const char *type;  // the Content-Type
    const char *body;
};

// The file served at `path` ("/index.html", "/bench.js", ...), or null.
const PageAsset *findPageAsset(const std::string &path);

#endif
