// Switches LC_NUMERIC to a locale whose decimal separator is a comma for the
// lifetime of the object, and back to "C" afterwards. When no such locale is
// installed, one is compiled with localedef into a folder of the build tree
// (LOCPATH), so the test does not depend on the machine's locale packages.
#ifndef VTX_TESTS_UNIT_DRIVER_COMMA_LOCALE_H
#define VTX_TESTS_UNIT_DRIVER_COMMA_LOCALE_H

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vtxtest {

class CommaLocale {
  public:
    CommaLocale() {
        active_ = select();
        if (!active_) {
            active_ = compile() && select();
        }
    }
    ~CommaLocale() { std::setlocale(LC_NUMERIC, "C"); }
    CommaLocale(const CommaLocale &) = delete;
    CommaLocale &operator=(const CommaLocale &) = delete;

    // True when LC_NUMERIC now uses a comma (checked with the C library itself).
    bool active() const { return active_; }

  private:
    static bool select() {
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
            return false;
        }
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        return std::strcmp(probe, "1,5") == 0;
    }

    static bool compile() {
        std::string dir = std::string(VTX_DRIVER_TEST_LOCALE_DIR);
        std::string command = "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + dir +
                              "/de_DE.UTF-8' >/dev/null 2>&1";
        // The command holds only the build's own directory.
        if (std::system(command.c_str()) != 0) {  // NOLINT(cert-env33-c)
            return false;
        }
        return setenv("LOCPATH", dir.c_str(), 1) == 0;
    }

    bool active_ = false;
};

}  // namespace vtxtest

#endif  // VTX_TESTS_UNIT_DRIVER_COMMA_LOCALE_H
