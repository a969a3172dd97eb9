// Run-time binding of a VISA library; see visa_binding.h for the search rule.
#include "platform/visa_binding.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/bounded_text.h"
#include "platform/library_dir.h"

namespace {

// What the failing stubs of the entry-point list use besides a plain status.
ViStatus vtxvisa_unbound_count(ViPUInt32 retCnt) {
    if (retCnt) *retCnt = 0;
    return VI_ERROR_LIBRARY_NFOUND;
}
ViStatus vtxvisa_unbound_desc(ViChar desc[]) {
    vtx_copy_text(desc, VI_FIND_BUFLEN, "No VISA library could be loaded.");
    return VI_ERROR_LIBRARY_NFOUND;
}

// The failing stubs: one per entry point, answering the row's failure value.
struct Unbound {
#define VTX_VISA_ENTRY(name, field, ret, params, args, failure) \
    static ret field params {                                   \
        return failure;                                         \
    }
#include "platform/visa_entry_points.def"
};

// Every member left null in `ops` becomes its failing stub.
constexpr void fillUnbound(VtxVisaOps &ops) {
#define VTX_VISA_ENTRY(name, field, ret, params, args, failure) \
    if (!ops.field) ops.field = Unbound::field;
#include "platform/visa_entry_points.def"
}

constexpr VtxVisaOps unboundOps() {
    VtxVisaOps ops{};
    fillUnbound(ops);
    return ops;
}

// Constant-initialised, so that a call made during static initialisation
// already finds the stubs.
constinit VtxVisaOps gBound = unboundOps();
std::string gBoundPath;
std::atomic<const VtxVisaOps *> gInstalled{nullptr};
VtxVisaOps gInstalledCopy;

// Places tried and failed by this binding, for the report of a failed search.
std::string gTried;

void noteFailure(const std::string &path, const char *why) {
    gTried += (gTried.empty() ? "" : "; ") + path + " (" + (why ? why : "cannot be loaded") + ")";
}

// Binds the library at `path`; false (and nothing bound) when it cannot be
// loaded or lacks the entry points that the system cannot do without.
bool bindLibrary(const std::string &path) {
    void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        noteFailure(path, dlerror());
        return false;
    }
    VtxVisaOps ops{};
    vtxvisa_resolve_ops(lib, &ops);
    if (!ops.openDefaultRM || !ops.open || !ops.write || !ops.read) {
        noteFailure(path, "not a VISA library");
        dlclose(lib);
        return false;
    }
    fillUnbound(ops);
    gBound = ops;  // the library stays loaded for the life of the process
    gBoundPath = path;
    return true;
}

// The bundled VISA by its SONAME, by the search rule of library_dir.h.
bool bindBundled() {
    for (const std::string &place : vtx_platform_library_candidates(
             reinterpret_cast<const void *>(&vtxvisa_ops), VTX_BUNDLED_VISA_SONAME))
        if (bindLibrary(place)) return true;
    return false;
}

bool bindByRule() {
    if (const char *chosen = std::getenv("VTX_VISA_LIBRARY"); chosen && *chosen) {
        // An explicit choice is honoured or fails: no silent fallback to another VISA.
        return std::strcmp(chosen, "bundled") == 0 ? bindBundled() : bindLibrary(chosen);
    }
    for (const char *name : {"libivivisa.so.0", "libvisa.so", "libiovisa.so", "librsvisa.so"})
        if (bindLibrary(name)) return true;
    return bindBundled();
}

void bindOnce() {
    if (!bindByRule()) vtx_report_bind_failure("VISA library", gTried);
}

// Binds on first use. A function-local static rather than std::call_once:
// its fast path is one load, and vtxvisa_ops() runs on every VISA call.
void ensureBound() {
    static const bool bound = (bindOnce(), true);
    (void)bound;
}

}  // namespace

extern "C" const VtxVisaOps *vtxvisa_ops(void) {
    if (const VtxVisaOps *installed = gInstalled.load(std::memory_order_acquire)) return installed;
    ensureBound();
    return &gBound;
}

extern "C" void vtxvisa_install_ops(const VtxVisaOps *ops) {
    if (!ops) {
        gInstalled.store(nullptr, std::memory_order_release);
        return;
    }
    // Copy, so that entries left null fall back to failing stubs, never to a null call.
    VtxVisaOps copy = *ops;
    fillUnbound(copy);
    gInstalledCopy = copy;
    gInstalled.store(&gInstalledCopy, std::memory_order_release);
}

extern "C" void vtxvisa_resolve_ops(void *handle, VtxVisaOps *ops) {
#define VTX_VISA_ENTRY(name, field, ret, params, args, failure) \
    if (void *sym = dlsym(handle, #name)) ops->field = reinterpret_cast<ret(*) params>(sym);
#include "platform/visa_entry_points.def"
}

extern "C" const char *vtxvisa_bound_library(void) {
    ensureBound();
    return gBoundPath.c_str();
}
