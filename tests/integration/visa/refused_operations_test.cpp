// The entry points that libvtxvisa.so refuses outright (file transfers,
// register access, other buses' signals and triggers, controller passing,
// raw bus commands), loaded with dlopen: each answers its fixed
// refusal, sets its one output to zero, and writes nothing else: no byte of a
// buffer it is handed, no file, nothing to the instrument.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/integration/visa/library_fixture.h"
#include "tests/integration/visa/loopback_peer.h"

namespace {

constexpr unsigned char kUntouched = 0xA5;
constexpr ViUInt16 kCount = 4;
const ViByte kData[] = {'*', 'R', 'S', 'T'};

// A file name that a refused transfer must not create.
const char *refusedFile() {
    static const std::string path = testing::TempDir() + "vtx_refused_" + std::to_string(getpid());
    return path.c_str();
}

// What a refused call is handed: one output of any width, and a buffer or
// array for the data it would move. Both start filled with kUntouched.
struct Outputs {
    alignas(8) unsigned char output[8];
    alignas(8) unsigned char buf[64];
    Outputs() {
        std::memset(output, kUntouched, sizeof output);
        std::memset(buf, kUntouched, sizeof buf);
    }
    template <typename T>
    T *out() {
        static_assert(sizeof(T) <= sizeof output);
        return reinterpret_cast<T *>(output);
    }
    template <typename T>
    T *array() {
        return reinterpret_cast<T *>(buf);
    }
    // The first `width` bytes of the output are zero, and nothing else changed.
    bool onlyOutputZeroed(size_t width) const {
        const auto untouched = [](unsigned char b) { return b == kUntouched; };
        return std::all_of(output, output + width, [](unsigned char b) { return b == 0; }) &&
               std::all_of(output + width, output + sizeof output, untouched) &&
               std::all_of(buf, buf + sizeof buf, untouched);
    }
};

struct Refused {
    const char *name;
    size_t outputWidth;  // 0: the entry point has no output
    ViStatus (*call)(const VtxVisaOps &v, ViSession vi, Outputs &o);
};

// clang-format off
const Refused kRefused[] = {
        {"viReadToFile", sizeof(ViUInt32), [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.readToFile(vi, refusedFile(), kCount, o.out<ViUInt32>()); }},
        {"viWriteFromFile", sizeof(ViUInt32), [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.writeFromFile(vi, refusedFile(), kCount, o.out<ViUInt32>()); }},
        {"viGpibControlATN", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.gpibControlATN(vi, kCount); }},
        {"viGpibCommand", sizeof(ViUInt32), [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.gpibCommand(vi, kData, kCount, o.out<ViUInt32>()); }},
        {"viGpibPassControl", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.gpibPassControl(vi, kCount, kCount); }},
        {"viAssertIntrSignal", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.assertIntrSignal(vi, kCount, kCount); }},
        {"viAssertUtilSignal", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.assertUtilSignal(vi, kCount); }},
        {"viMapTrigger", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.mapTrigger(vi, kCount, kCount, kCount); }},
        {"viUnmapTrigger", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.unmapTrigger(vi, kCount, kCount); }},
        {"viVxiCommandQuery", sizeof(ViUInt32), [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.vxiCommandQuery(vi, kCount, kCount, o.out<ViUInt32>()); }},
        {"viUsbControlOut", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.usbControlOut(vi, kCount, kCount, kCount, kCount, kCount, kData); }},
        {"viUsbControlIn", sizeof(ViUInt16), [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.usbControlIn(vi, kCount, kCount, kCount, kCount, kCount, o.buf, o.out<ViUInt16>()); }},
        {"viIn8", sizeof(ViUInt8), [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.in8(vi, kCount, kCount, o.out<ViUInt8>()); }},
        {"viIn16", sizeof(ViUInt16), [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.in16(vi, kCount, kCount, o.out<ViUInt16>()); }},
        {"viIn32", sizeof(ViUInt32), [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.in32(vi, kCount, kCount, o.out<ViUInt32>()); }},
        {"viIn64", sizeof(ViUInt64), [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.in64(vi, kCount, kCount, o.out<ViUInt64>()); }},
        {"viIn8Ex", sizeof(ViUInt8), [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.in8Ex(vi, kCount, kCount, o.out<ViUInt8>()); }},
        {"viIn16Ex", sizeof(ViUInt16), [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.in16Ex(vi, kCount, kCount, o.out<ViUInt16>()); }},
        {"viIn32Ex", sizeof(ViUInt32), [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.in32Ex(vi, kCount, kCount, o.out<ViUInt32>()); }},
        {"viIn64Ex", sizeof(ViUInt64), [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.in64Ex(vi, kCount, kCount, o.out<ViUInt64>()); }},
        {"viOut8", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.out8(vi, kCount, kCount, kCount); }},
        {"viOut16", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.out16(vi, kCount, kCount, kCount); }},
        {"viOut32", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.out32(vi, kCount, kCount, kCount); }},
        {"viOut64", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.out64(vi, kCount, kCount, kCount); }},
        {"viOut8Ex", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.out8Ex(vi, kCount, kCount, kCount); }},
        {"viOut16Ex", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.out16Ex(vi, kCount, kCount, kCount); }},
        {"viOut32Ex", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.out32Ex(vi, kCount, kCount, kCount); }},
        {"viOut64Ex", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.out64Ex(vi, kCount, kCount, kCount); }},
        {"viMoveIn8", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.moveIn8(vi, kCount, kCount, kCount, o.array<ViUInt8>()); }},
        {"viMoveIn16", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.moveIn16(vi, kCount, kCount, kCount, o.array<ViUInt16>()); }},
        {"viMoveIn32", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.moveIn32(vi, kCount, kCount, kCount, o.array<ViUInt32>()); }},
        {"viMoveIn64", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.moveIn64(vi, kCount, kCount, kCount, o.array<ViUInt64>()); }},
        {"viMoveIn8Ex", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.moveIn8Ex(vi, kCount, kCount, kCount, o.array<ViUInt8>()); }},
        {"viMoveIn16Ex", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.moveIn16Ex(vi, kCount, kCount, kCount, o.array<ViUInt16>()); }},
        {"viMoveIn32Ex", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.moveIn32Ex(vi, kCount, kCount, kCount, o.array<ViUInt32>()); }},
        {"viMoveIn64Ex", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.moveIn64Ex(vi, kCount, kCount, kCount, o.array<ViUInt64>()); }},
        {"viMoveOut8", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.moveOut8(vi, kCount, kCount, kCount, o.array<ViUInt8>()); }},
        {"viMoveOut16", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.moveOut16(vi, kCount, kCount, kCount, o.array<ViUInt16>()); }},
        {"viMoveOut32", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.moveOut32(vi, kCount, kCount, kCount, o.array<ViUInt32>()); }},
        {"viMoveOut64", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.moveOut64(vi, kCount, kCount, kCount, o.array<ViUInt64>()); }},
        {"viMoveOut8Ex", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.moveOut8Ex(vi, kCount, kCount, kCount, o.array<ViUInt8>()); }},
        {"viMoveOut16Ex", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.moveOut16Ex(vi, kCount, kCount, kCount, o.array<ViUInt16>()); }},
        {"viMoveOut32Ex", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.moveOut32Ex(vi, kCount, kCount, kCount, o.array<ViUInt32>()); }},
        {"viMoveOut64Ex", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.moveOut64Ex(vi, kCount, kCount, kCount, o.array<ViUInt64>()); }},
        {"viMove", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.move(vi, kCount, kCount, kCount, kCount, kCount, kCount, kCount); }},
        {"viMoveAsync", sizeof(ViJobId), [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.moveAsync(vi, kCount, kCount, kCount, kCount, kCount, kCount, kCount, o.out<ViJobId>()); }},
        {"viMapAddress", sizeof(ViAddr), [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.mapAddress(vi, kCount, kCount, kCount, kCount, o.buf, o.out<ViAddr>()); }},
        {"viUnmapAddress", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.unmapAddress(vi); }},
        {"viMemAlloc", sizeof(ViBusAddress), [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.memAlloc(vi, kCount, o.out<ViBusAddress>()); }},
        {"viMemFree", 0, [](const VtxVisaOps &v, ViSession vi, Outputs &o) { return v.memFree(vi, kCount); }},
};
// clang-format on

class RefusedOperations : public BundledVisa {};

TEST_F(RefusedOperations, AnswerTheirRefusalAndWriteNothingButTheirZeroedOutput) {
    LoopbackPeer peer(LoopbackPeer::Role::instrument);
    const ViSession vi = openSocket(peer);
    ASSERT_NE(vi, VI_NULL);
    const struct {
        const char *what;
        ViSession session;
        ViStatus expected;
    } targets[] = {
        {"an open session", vi, VI_ERROR_NSUP_OPER},
        {"the resource manager", rm_, VI_ERROR_NSUP_OPER},
        {"an unknown handle", vi + 1000, VI_ERROR_INV_OBJECT},
    };
    for (const auto &target : targets) {
        for (const Refused &row : kRefused) {
            SCOPED_TRACE(std::string(row.name) + " on " + target.what);
            Outputs o;
            EXPECT_EQ(target.expected, row.call(v(), target.session, o));
            EXPECT_TRUE(o.onlyOutputZeroed(row.outputWidth));
        }
    }
    EXPECT_FALSE(std::filesystem::exists(refusedFile()));
    EXPECT_EQ("", peer.raw()) << "nothing reached the instrument";
    v().close(vi);
}

}  // namespace
