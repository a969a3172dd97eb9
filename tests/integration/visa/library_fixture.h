// The fixture of the tests that load libvtxvisa.so with dlopen, as the
// product loads it: the library's operations bound by name, a resource
// manager per test, and small helpers for opening, writing and reading.
#ifndef VTX_TESTS_INTEGRATION_VISA_LIBRARY_FIXTURE_H
#define VTX_TESTS_INTEGRATION_VISA_LIBRARY_FIXTURE_H

#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/visa.h"
#include "platform/visa_binding.h"
#include "tests/integration/visa/loopback_peer.h"

namespace {

// The variadic entry points, which VtxVisaOps leaves out.
struct Variadics {
#define VTX_VISA_VARIADIC(name, vname, params, last, args) \
    ViStatus (*name)(VTX_VISA_UNPAREN params, ...) = nullptr;
#include "platform/visa_entry_points.def"
};

// The loaded library: its standard operations, bound by name.
struct Library {
    void *handle = nullptr;
    VtxVisaOps ops{};
    Variadics variadic;
    std::string tracePath;
};

inline void bindVariadics(void *lib, Variadics *v) {
#define VTX_VISA_VARIADIC(name, vname, params, last, args) \
    v->name = reinterpret_cast<decltype(v->name)>(dlsym(lib, #name));
#include "platform/visa_entry_points.def"
}

// Loads the library once per process, with the trace pointed at a file first
// (the library reads its settings on first use).
inline const Library &library() {
    static const Library lib = [] {
        Library l;
        l.tracePath = testing::TempDir() + "vtxvisa_trace_" + std::to_string(getpid()) + ".log";
        std::remove(l.tracePath.c_str());
        // Every test runs in a process of its own: leave no trace file behind.
        static char traceToRemove[512];
        std::snprintf(traceToRemove, sizeof traceToRemove, "%s", l.tracePath.c_str());
        std::atexit([] { std::remove(traceToRemove); });
        setenv("VTX_VISA_TRACE", l.tracePath.c_str(), 1);
        l.handle = dlopen(VTX_VISA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!l.handle) return l;
        vtxvisa_resolve_ops(l.handle, &l.ops);
        bindVariadics(l.handle, &l.variadic);
        return l;
    }();
    return lib;
}

// A free loopback port with nothing listening on it.
inline unsigned closedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Port 0 on failure: every test that needs the port then fails on it.
    const bool bound = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0;
    close(fd);
    return bound ? ntohs(addr.sin_port) : 0;
}

class BundledVisa : public testing::Test {
  protected:
    void SetUp() override {
        // No resource file of the machine's user: a test that wants one names it.
        setenv("VTX_VISA_RESOURCES", "", 1);
        ASSERT_NE(nullptr, lib().handle) << dlerror();
        ASSERT_NE(nullptr, lib().variadic.viPrintf);
        ASSERT_EQ(VI_SUCCESS, v().openDefaultRM(&rm_));
    }
    void TearDown() override { v().close(rm_); }

    static const Library &lib() { return library(); }
    static const VtxVisaOps &v() { return library().ops; }

    ViStatus open(const std::string &name, ViSession *vi) {
        return v().open(rm_, name.c_str(), VI_NO_LOCK, 0, vi);
    }

    ViSession openSocket(LoopbackPeer &peer) {
        ViSession vi = VI_NULL;
        EXPECT_EQ(VI_SUCCESS,
                  open("TCPIP0::127.0.0.1::" + std::to_string(peer.port()) + "::SOCKET", &vi));
        return vi;
    }

    ViStatus write(ViSession vi, const std::string &text) {
        ViUInt32 sent = 0;
        return v().write(vi, reinterpret_cast<ViConstBuf>(text.data()),
                         static_cast<ViUInt32>(text.size()), &sent);
    }

    std::string read(ViSession vi, ViStatus *st) {
        char buf[512];
        ViUInt32 got = 0;
        *st = v().read(vi, reinterpret_cast<ViPBuf>(buf), 511, &got);
        return std::string(buf, got);
    }

    // Every name that viFindRsrc / viFindNext give for `expr`.
    std::vector<std::string> find(const char *expr, ViStatus *st) {
        std::vector<std::string> names;
        ViFindList list = VI_NULL;
        ViUInt32 count = 0;
        char desc[VI_FIND_BUFLEN] = "";
        *st = v().findRsrc(rm_, expr, &list, &count, desc);
        if (*st < VI_SUCCESS) return names;
        names.push_back(desc);
        for (ViUInt32 i = 1; i < count; ++i) {
            EXPECT_EQ(VI_SUCCESS, v().findNext(list, desc));
            names.push_back(desc);
        }
        EXPECT_EQ(VI_ERROR_RSRC_NFOUND, v().findNext(list, desc));
        EXPECT_EQ(VI_SUCCESS, v().close(list));
        return names;
    }

    ViSession rm_ = VI_NULL;
};

}  // namespace

#endif
