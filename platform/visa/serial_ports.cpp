// Finding serial ports through /dev and sysfs.
#include "platform/visa/serial_ports.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

// The device names of serial ports: built-in, USB adapters, CDC-ACM, ARM
// UARTs, Bluetooth and multi-port cards.
constexpr const char *kPrefixes[] = {"ttyS",     "ttyUSB", "ttyACM", "ttyAMA",
                                     "ttyXRUSB", "rfcomm", "ttyAP"};

bool serialName(const char *name) {
    for (const char *prefix : kPrefixes) {
        const std::size_t n = std::strlen(prefix);
        if (std::strncmp(name, prefix, n) != 0 || name[n] == 0) continue;
        bool digits = true;
        for (const char *p = name + n; *p; ++p) digits = digits && *p >= '0' && *p <= '9';
        if (digits) return true;
    }
    return false;
}

// True when sysfs backs the port with a device and, where the serial core
// says the port's type, the type is a known UART (0: no UART there).
bool presentInSysfs(const std::string &sysTtyDir, const char *name) {
    const std::string entry = sysTtyDir + "/" + name;
    struct stat st {};
    if (stat((entry + "/device").c_str(), &st) != 0) return false;
    std::ifstream type(entry + "/type");
    if (!type) return true;
    long value = 0;
    return static_cast<bool>(type >> value) && value != 0;
}

bool usableDevice(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
           access(path.c_str(), R_OK | W_OK) == 0;
}

std::string asrlName(const std::string &devDir, const char *name) {
    if (devDir == "/dev" && std::strncmp(name, "ttyS", 4) == 0) {
        unsigned long n = std::strtoul(name + 4, nullptr, 10);
        if (n < 65535) return "ASRL" + std::to_string(n + 1) + "::INSTR";
    }
    return "ASRL" + devDir + "/" + name + "::INSTR";
}

}  // namespace

std::vector<std::string> vtxvisa_serial_ports(const std::string &devDir,
                                              const std::string &sysTtyDir) {
    std::vector<std::string> names;
    DIR *dir = opendir(devDir.c_str());
    if (!dir) return names;
    while (const dirent *e = readdir(dir)) {
        if (!serialName(e->d_name)) continue;
        if (!presentInSysfs(sysTtyDir, e->d_name)) continue;
        if (!usableDevice(devDir + "/" + e->d_name)) continue;
        names.push_back(asrlName(devDir, e->d_name));
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}
