#include "tools/vtxsim/sim_log.h"

#include <chrono>
#include <ctime>

#include "platform/wire/byte_escape.h"

namespace vtxsim {
namespace {

std::string utcTimestamp() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    long micros =
        static_cast<long>(duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buf[48];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    char full[64];
    std::snprintf(full, sizeof full, "%s.%06ldZ", buf, micros);
    return full;
}

}  // namespace

SimLog::~SimLog() {
    if (file_) std::fclose(file_);
}

bool SimLog::open(const std::string &path) {
    file_ = std::fopen(path.c_str(), "w");
    return file_ != nullptr;
}

void SimLog::event(std::string_view where, std::string_view what) {
    if (file_) write(utcTimestamp() + " " + std::string(where) + " " + std::string(what));
}

void SimLog::line(std::string_view where, std::string_view direction, std::string_view bytes) {
    if (file_)
        write(utcTimestamp() + " " + std::string(where) + " " + std::string(direction) + " " +
              quoteBytes(bytes));
}

// Each line is flushed, so that the log is complete even if the process is killed.
void SimLog::write(const std::string &text) {
    std::fputs(text.c_str(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

std::string quoteBytes(std::string_view bytes) {
    std::string out = "\"";
    vtxvisa_escape_bytes(bytes.data(), bytes.size(), &out);
    return out + "\"";
}

}  // namespace vtxsim
