// Files of end-to-end tests: a fresh scratch folder and a whole file read.
#ifndef VTX_TESTS_E2E_SCRATCH_FILES_H
#define VTX_TESTS_E2E_SCRATCH_FILES_H

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace vtxe2e {

// The whole file, "" when it cannot be read.
inline std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// A fresh folder "<prefix>-XXXXXX" under the test's temporary directory.
inline std::string scratchDir(const char *prefix) {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : "/tmp";
}

}  // namespace vtxe2e

#endif
