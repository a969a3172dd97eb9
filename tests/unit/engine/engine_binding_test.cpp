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

// Calls an entry point with every argument zero or null.
template <typename R, typename... A>
R withZeros(R (*entry)(A...)) {
    return entry(A{}...);
}
template <typename R, typename... A>
R withZeros(R (*entry)(A..., ...)) {
    return entry(A{}...);
}

// What an unbound forwarder answers, by its result type.
bool answersUnbound(ViStatus status) {
    return status == IVI_ERROR_CANNOT_LOAD_ENGINE;
}
bool answersUnbound(ViBoolean value) {
    return value == VI_FALSE;
}
bool answersUnbound(ViSession session) {
    return session == 0;
}

// Every forwarder of the list, called with zero arguments, answers as an
// unbound engine must.
void expectEveryForwarderFails() {
#define VTX_IVI_ENTRY(name, ret, params, args, failure) \
    EXPECT_TRUE(answersUnbound(withZeros(&name))) << #name;
#include "platform/ivi_entry_points.def"
}

// Child: the engine cannot be found from where this copy of the executable lies.
int probeEngine() {
    ViSession vi = 99;
    if (Ivi_SpecificDriverNew("Vtx4000", "Simulate=1", &vi) != IVI_ERROR_CANNOT_LOAD_ENGINE)
        return 2;
    if (Ivi_Simulating(vi) != VI_FALSE || Ivi_IOSession(vi) != 0) return 3;
    return std::strcmp(vtxivi_bound_engine(), "") == 0 ? 0 : 4;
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
