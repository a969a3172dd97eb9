// Forwarders of the engine's entry points to libvtxivi.so; see ivi_binding.h.
#include "platform/ivi_binding.h"

#include <dlfcn.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/library_dir.h"

namespace {

// One bound engine library: all of its entry points, or none (loaded false).
struct Binding {
    bool loaded = false;
    std::string path;
#define VTX_IVI_ENTRY(name, ret, params, args, failure) ret(*name) params = nullptr;
#include "platform/ivi_entry_points.def"
};

const Binding kNone;
const Binding *gDefault = &kNone;
std::atomic<const Binding *> gChosen{nullptr};  // set by the test seam

// The bindings that load() made. A host may unload the plug-in and load it
// again, so they are freed with this code rather than left behind at each
// unload; calls made after that (from a later static destructor) answer as
// unbound instead of reaching freed memory.
struct OwnedBindings {
    std::vector<std::unique_ptr<Binding>> all;
    ~OwnedBindings() {
        gChosen.store(&kNone, std::memory_order_release);
        gDefault = &kNone;
    }
};
OwnedBindings gOwned;

// Loads the library at `path` and resolves every entry point; null when the
// library cannot be loaded or any entry point is missing (it is then unloaded),
// with the reason in *why.
const Binding *load(const std::string &path, std::string *why) {
    void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char *error = dlerror();
        *why = error ? error : "cannot be loaded";
        return nullptr;
    }
    auto owned = std::make_unique<Binding>();
    Binding *b = owned.get();
    const char *missing = nullptr;
#define VTX_IVI_ENTRY(name, ret, params, args, failure) \
    if (void *sym = dlsym(lib, #name))                  \
        b->name = reinterpret_cast<ret(*) params>(sym); \
    else if (!missing)                                  \
        missing = #name;
#include "platform/ivi_entry_points.def"
    if (missing) {
        *why = std::string("no entry point ") + missing;
        dlclose(lib);
        return nullptr;
    }
    b->loaded = true;
    b->path = path;
    gOwned.all.push_back(std::move(owned));
    return b;
}

// The search rule of library_dir.h, by the engine's versioned name. A failed
// search names every place it tried in the trace: the host's message for it
// is fixed ("Cannot load IVI engine") and has no room for them.
void bindDefault() {
    std::string tried;
    for (const std::string &place : vtx_platform_library_candidates(
             reinterpret_cast<const void *>(&vtxivi_bind_engine), VTX_ENGINE_SONAME)) {
        std::string why;
        if (const Binding *b = load(place, &why)) {
            gDefault = b;
            return;
        }
        tried.append(tried.empty() ? "" : "; ").append(place).append(" (").append(why).append(")");
    }
    vtx_report_bind_failure("IVI engine", tried);
}

// The binding in force; never null (kNone when nothing could be bound).
const Binding &binding() noexcept {
    if (const Binding *chosen = gChosen.load(std::memory_order_acquire)) return *chosen;
    try {
        // A function-local static rather than std::call_once: its fast path
        // is one load, and this runs on every engine call.
        static const bool bound = (bindDefault(), true);
        (void)bound;
    } catch (...) {
        return kNone;
    }
    return *gDefault;
}

}  // namespace

extern "C" {

ViStatus vtxivi_bind_engine(const char *path) {
    try {
        std::string why;
        const Binding *b = path ? load(path, &why) : nullptr;
        gChosen.store(b ? b : &kNone, std::memory_order_release);
        return b ? VI_SUCCESS : IVI_ERROR_CANNOT_LOAD_ENGINE;
    } catch (...) {
        gChosen.store(&kNone, std::memory_order_release);
        return IVI_ERROR_CANNOT_LOAD_ENGINE;
    }
}

const char *vtxivi_bound_engine(void) {
    return binding().path.c_str();
}

// A forwarder answers its row's failure when no engine is bound.
#define VTX_IVI_ENTRY(name, ret, params, args, failure) \
    ret name params {                                   \
        const Binding &b = binding();                   \
        return b.loaded ? b.name args : (failure);      \
    }
#include "platform/ivi_entry_points.def"

}  // extern "C"
