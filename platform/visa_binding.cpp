// Run-time binding of a VISA library; see visa_binding.h for the search rule.
#include "platform/visa_binding.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/library_dir.h"

namespace {

ViStatus failOpenDefaultRM(ViPSession) {
    return VI_ERROR_LIBRARY_NFOUND;
}
ViStatus failOpen(ViSession, ViConstRsrc, ViAccessMode, ViUInt32, ViPSession) {
    return VI_ERROR_LIBRARY_NFOUND;
}
ViStatus failClose(ViObject) {
    return VI_ERROR_LIBRARY_NFOUND;
}
ViStatus failSetAttribute(ViObject, ViAttr, ViAttrState) {
    return VI_ERROR_LIBRARY_NFOUND;
}
ViStatus failGetAttribute(ViObject, ViAttr, void *) {
    return VI_ERROR_LIBRARY_NFOUND;
}
ViStatus failSetBuf(ViSession, ViUInt16, ViUInt32) {
    return VI_ERROR_LIBRARY_NFOUND;
}
ViStatus failWrite(ViSession, ViConstBuf, ViUInt32, ViPUInt32 retCnt) {
    if (retCnt) *retCnt = 0;
    return VI_ERROR_LIBRARY_NFOUND;
}
ViStatus failRead(ViSession, ViPBuf, ViUInt32, ViPUInt32 retCnt) {
    if (retCnt) *retCnt = 0;
    return VI_ERROR_LIBRARY_NFOUND;
}
ViStatus failVPrintf(ViSession, ViConstString, ViVAList) {
    return VI_ERROR_LIBRARY_NFOUND;
}
ViStatus failVScanf(ViSession, ViConstString, ViVAList) {
    return VI_ERROR_LIBRARY_NFOUND;
}
ViStatus failFlush(ViSession, ViUInt16) {
    return VI_ERROR_LIBRARY_NFOUND;
}
ViStatus failClear(ViSession) {
    return VI_ERROR_LIBRARY_NFOUND;
}
ViStatus failStatusDesc(ViObject, ViStatus, ViChar desc[]) {
    if (desc) std::strcpy(desc, "No VISA library could be loaded.");
    return VI_ERROR_LIBRARY_NFOUND;
}

const VtxVisaOps kUnbound = {failOpenDefaultRM, failOpen,   failClose, failSetAttribute,
                             failGetAttribute,  failSetBuf, failWrite, failRead,
                             failVPrintf,       failVScanf, failFlush, failClear,
                             failStatusDesc};

VtxVisaOps gBound = kUnbound;
std::string gBoundPath;
std::atomic<const VtxVisaOps *> gInstalled{nullptr};
VtxVisaOps gInstalledCopy;

template <typename Fn>
void resolve(void *lib, const char *name, Fn &slot) {
    if (void *sym = dlsym(lib, name)) slot = reinterpret_cast<Fn>(sym);
}

// Binds the library at `path`; false (and nothing bound) when it cannot be
// loaded or lacks the entry points that the system cannot do without.
bool bindLibrary(const std::string &path) {
    void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    VtxVisaOps ops = kUnbound;
    resolve(lib, "viOpenDefaultRM", ops.openDefaultRM);
    resolve(lib, "viOpen", ops.open);
    resolve(lib, "viClose", ops.close);
    resolve(lib, "viSetAttribute", ops.setAttribute);
    resolve(lib, "viGetAttribute", ops.getAttribute);
    resolve(lib, "viSetBuf", ops.setBuf);
    resolve(lib, "viWrite", ops.write);
    resolve(lib, "viRead", ops.read);
    resolve(lib, "viVPrintf", ops.vprintf);
    resolve(lib, "viVScanf", ops.vscanf);
    resolve(lib, "viFlush", ops.flush);
    resolve(lib, "viClear", ops.clear);
    resolve(lib, "viStatusDesc", ops.statusDesc);
    if (ops.openDefaultRM == failOpenDefaultRM || ops.open == failOpen || ops.write == failWrite ||
        ops.read == failRead) {
        dlclose(lib);
        return false;
    }
    gBound = ops;  // the library stays loaded for the life of the process
    gBoundPath = path;
    return true;
}

std::string bundledPath() {
    return vtx_library_dir(reinterpret_cast<const void *>(&vtxvisa_ops)) + "libvtxvisa.so";
}

void bindOnce() {
    if (const char *chosen = std::getenv("VTX_VISA_LIBRARY"); chosen && *chosen) {
        // An explicit choice is honoured or fails: no silent fallback to another VISA.
        bindLibrary(std::strcmp(chosen, "bundled") == 0 ? bundledPath() : std::string(chosen));
        return;
    }
    for (const char *name : {"libivivisa.so.0", "libvisa.so", "libiovisa.so", "librsvisa.so"})
        if (bindLibrary(name)) return;
    bindLibrary(bundledPath());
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
    const VtxVisaOps &u = kUnbound;
    if (!copy.openDefaultRM) copy.openDefaultRM = u.openDefaultRM;
    if (!copy.open) copy.open = u.open;
    if (!copy.close) copy.close = u.close;
    if (!copy.setAttribute) copy.setAttribute = u.setAttribute;
    if (!copy.getAttribute) copy.getAttribute = u.getAttribute;
    if (!copy.setBuf) copy.setBuf = u.setBuf;
    if (!copy.write) copy.write = u.write;
    if (!copy.read) copy.read = u.read;
    if (!copy.vprintf) copy.vprintf = u.vprintf;
    if (!copy.vscanf) copy.vscanf = u.vscanf;
    if (!copy.flush) copy.flush = u.flush;
    if (!copy.clear) copy.clear = u.clear;
    if (!copy.statusDesc) copy.statusDesc = u.statusDesc;
    gInstalledCopy = copy;
    gInstalled.store(&gInstalledCopy, std::memory_order_release);
}

extern "C" const char *vtxvisa_bound_library(void) {
    ensureBound();
    return gBoundPath.c_str();
}
