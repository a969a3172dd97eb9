// The engine binding: the search rule, the failing forwarders when no engine
// can be loaded, and the VISA binding's fallback when no VISA can be bound.
// Runs itself as a child process for the cases that need another folder or
// another environment.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ivi.h"
#include "platform/ivi_binding.h"

namespace {

std::string gSelf;  // path of this executable

// Every forwarder, called with zero arguments, answers as an unbound engine must.
void expectEveryForwarderFails() {
    EXPECT_EQ(Ivi_GetInfoFromResourceName(VI_NULL, VI_NULL, VI_NULL, VI_NULL, VI_NULL),
              IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_SpecificDriverNew(VI_NULL, VI_NULL, VI_NULL), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_BuildChannelTable(0, VI_NULL, 0, VI_NULL), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_ApplyDefaultSetup(0), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_Dispose(0), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_AddAttributeViInt32(0, 0, VI_NULL, 0, 0, VI_NULL, VI_NULL, VI_NULL),
              IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_AddAttributeViReal64(0, 0, VI_NULL, 0.0, 0, VI_NULL, VI_NULL, VI_NULL, 0),
              IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_AddAttributeViString(0, 0, VI_NULL, VI_NULL, 0, VI_NULL, VI_NULL),
              IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_AddAttributeViBoolean(0, 0, VI_NULL, 0, 0, VI_NULL, VI_NULL),
              IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_AddAttributeViSession(0, 0, VI_NULL, 0, 0, VI_NULL, VI_NULL),
              IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_AddAttributeViAddr(0, 0, VI_NULL, VI_NULL, 0, VI_NULL, VI_NULL),
              IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_SetAttrReadCallbackViString(0, 0, VI_NULL), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_SetAttrRangeTableCallback(0, 0, VI_NULL), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_GetAttributeFlags(0, 0, VI_NULL), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_SetAttributeFlags(0, 0, 0), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_SetAttributeViInt32(0, VI_NULL, 0, 0, 0), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_GetAttributeViInt32(0, VI_NULL, 0, 0, VI_NULL), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_CheckAttributeViInt32(0, VI_NULL, 0, 0, 0), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_SetAttributeViReal64(0, VI_NULL, 0, 0, 0.0), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_GetAttributeViReal64(0, VI_NULL, 0, 0, VI_NULL), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_CheckAttributeViReal64(0, VI_NULL, 0, 0, 0.0), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_SetAttributeViString(0, VI_NULL, 0, 0, VI_NULL), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_GetAttributeViString(0, VI_NULL, 0, 0, 0, VI_NULL), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_CheckAttributeViString(0, VI_NULL, 0, 0, VI_NULL), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_SetAttributeViBoolean(0, VI_NULL, 0, 0, 0), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_GetAttributeViBoolean(0, VI_NULL, 0, 0, VI_NULL), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_CheckAttributeViBoolean(0, VI_NULL, 0, 0, 0), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_SetAttributeViSession(0, VI_NULL, 0, 0, 0), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_GetAttributeViSession(0, VI_NULL, 0, 0, VI_NULL), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_CheckAttributeViSession(0, VI_NULL, 0, 0, 0), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_SetAttributeViAddr(0, VI_NULL, 0, 0, VI_NULL), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_GetAttributeViAddr(0, VI_NULL, 0, 0, VI_NULL), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_SetValInStringCallback(0, 0, VI_NULL), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_RangeTableNew(0, 0, 0, 0, 0, VI_NULL), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_SetRangeTableEntry(VI_NULL, 0, 0.0, 0.0, 0.0, VI_NULL, 0),
              IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_GetStoredRangeTablePtr(0, 0, VI_NULL), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_SetStoredRangeTablePtr(0, 0, VI_NULL), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_GetViInt32EntryFromString(VI_NULL, VI_NULL, VI_NULL, VI_NULL, VI_NULL, VI_NULL,
                                            VI_NULL),
              IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_GetViInt32EntryFromValue(0, VI_NULL, VI_NULL, VI_NULL, VI_NULL, VI_NULL, VI_NULL,
                                           VI_NULL),
              IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_InvalidateAttribute(0, VI_NULL, 0), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_InvalidateAllAttributes(0), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_QueryInstrStatus(0), VI_FALSE);
    EXPECT_EQ(Ivi_NeedToCheckStatus(0), VI_FALSE);
    EXPECT_EQ(Ivi_SetNeedToCheckStatus(0, 0), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_Simulating(0), VI_FALSE);
    EXPECT_EQ(Ivi_RangeChecking(0), VI_FALSE);
    EXPECT_EQ(Ivi_IOSession(0), 0u);
    EXPECT_EQ(Ivi_SetErrorInfo(0, 0, 0, 0, VI_NULL), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_GetErrorInfo(0, VI_NULL, VI_NULL, VI_NULL), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_ClearErrorInfo(0), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_ParamPositionError(0), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_GetSpecificDriverStatusDesc(0, 0, VI_NULL, VI_NULL),
              IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_LockSession(0, VI_NULL), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_UnlockSession(0, VI_NULL), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_WriteInstrData(0, VI_NULL), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_ReadInstrData(0, 0, VI_NULL, VI_NULL), IVI_ERROR_CANNOT_LOAD_ENGINE);
    EXPECT_EQ(Ivi_GetNextCoercionString(0, 0, VI_NULL), IVI_ERROR_CANNOT_LOAD_ENGINE);
}

// Child: the engine cannot be found from where this copy of the executable lies.
int probeEngine() {
    ViSession vi = 99;
    if (Ivi_SpecificDriverNew("Vtx4000", "Simulate=1", &vi) != IVI_ERROR_CANNOT_LOAD_ENGINE)
        return 2;
    if (Ivi_Simulating(vi) != VI_FALSE || Ivi_IOSession(vi) != 0) return 3;
    return std::strcmp(vtxivi_bound_engine(), "") == 0 ? 0 : 4;
}

// Calls a VISA entry point with every argument zero or null: what an unbound
// stub must survive.
template <typename... A>
ViStatus withZeros(ViStatus (*entry)(A...)) {
    return entry(A{}...);
}
template <typename... A>
ViStatus withZeros(ViStatus (*entry)(A..., ...)) {
    return entry(A{}...);
}

// Child: with VTX_VISA_LIBRARY naming no library, every VISA entry point of
// the list fails, null arguments included.
int probeVisa() {
    ViStatus statuses[] = {
#define VTX_VISA_ENTRY(name, field, ret, params, args, failure) withZeros(&name),
#define VTX_VISA_VARIADIC(name, vname, params, last, args) withZeros(&name),
#include "platform/visa_entry_points.def"
    };
    ViUInt32 n = 7;
    unsigned char buf[8] = {0};
    char desc[256] = "";
    bool outputsSet = viRead(1, buf, 1, &n) < 0 && n == 0 &&
                      viStatusDesc(1, VI_ERROR_TMO, desc) < 0 && desc[0] != '\0';
    int failures = 0;
    for (ViStatus st : statuses) failures += st < 0;
    if (!outputsSet) return 6;
    return failures == static_cast<int>(sizeof statuses / sizeof statuses[0]) ? 0 : 5;
}

// Runs `program` with `args` and optionally one extra environment entry; its exit code.
int runChild(const std::string &program, const std::string &arg, const char *envEntry) {
    pid_t pid = fork();
    if (pid == 0) {
        if (envEntry) putenv(const_cast<char *>(envEntry));
        execl(program.c_str(), program.c_str(), arg.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(EngineBinding, FindsTheEngineBesideTheBinaryAndForwardsToIt) {
    ViSession vi = 0;
    ASSERT_EQ(Ivi_SpecificDriverNew("Vtx4000", "Simulate=1", &vi), VI_SUCCESS);
    EXPECT_NE(std::string(vtxivi_bound_engine()).find("libvtxivi.so"), std::string::npos);
    EXPECT_EQ(Ivi_Simulating(vi), VI_TRUE);
    char text[IVI_MAX_MESSAGE_BUF_SIZE];
    EXPECT_EQ(Ivi_GetSpecificDriverStatusDesc(vi, IVI_ERROR_CANNOT_LOAD_ENGINE, text, VI_NULL),
              VI_SUCCESS);
    EXPECT_STREQ(text, "Cannot load IVI engine");
    EXPECT_EQ(Ivi_Dispose(vi), VI_SUCCESS);
    EXPECT_EQ(Ivi_Dispose(vi), IVI_ERROR_INVALID_SESSION_HANDLE);
}

TEST(EngineBinding, EveryForwarderFailsWhenTheEngineCannotBeLoaded) {
    EXPECT_EQ(vtxivi_bind_engine("/nonexistent/libvtxivi.so"), IVI_ERROR_CANNOT_LOAD_ENGINE);
    expectEveryForwarderFails();
    // A library without the entry points does not count as an engine either.
    EXPECT_EQ(vtxivi_bind_engine("libc.so.6"), IVI_ERROR_CANNOT_LOAD_ENGINE);
    expectEveryForwarderFails();
}

TEST(EngineBinding, CopyInAFolderWithoutTheEngineGetsCannotLoad) {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vtx-engine-binding-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::path copy = dir / "engine_binding_probe";
    std::filesystem::copy_file(gSelf, copy, std::filesystem::copy_options::overwrite_existing);
    int code = runChild(copy.string(), "--probe-engine", nullptr);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(code, 0);
}

TEST(EngineBinding, VisaBindingFailsEveryOperationWhenNoLibraryCanBeBound) {
    EXPECT_EQ(runChild(gSelf, "--probe-visa", "VTX_VISA_LIBRARY=/nonexistent/libvisa.so"), 0);
}

}  // namespace

int main(int argc, char **argv) {
    gSelf = std::filesystem::canonical("/proc/self/exe").string();
    if (argc > 1 && std::strcmp(argv[1], "--probe-engine") == 0) return probeEngine();
    if (argc > 1 && std::strcmp(argv[1], "--probe-visa") == 0) return probeVisa();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
