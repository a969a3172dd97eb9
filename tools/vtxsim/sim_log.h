// The traffic log of --log: one line per message received or sent, with a
// UTC timestamp and where it went ("socket", "gpib 5", "gateway"), bytes
// escaped so that the log stays one line per message whatever was sent.
#ifndef VTX_TOOLS_VTXSIM_SIM_LOG_H
#define VTX_TOOLS_VTXSIM_SIM_LOG_H

#include <cstdio>
#include <string>
#include <string_view>

namespace vtxsim {

class SimLog {
  public:
    SimLog() = default;
    ~SimLog();
    SimLog(const SimLog &) = delete;
    SimLog &operator=(const SimLog &) = delete;

    // Opens (truncates) `path`. Returns false if it cannot be opened.
    bool open(const std::string &path);
    // True with --log: callers that must build a line's text first skip that without it.
    bool enabled() const { return file_ != nullptr; }

    // Logs bytes received ("<-") or sent ("->") at `where`, e.g.
    //   2026-12-22T04:30:01.123456Z socket <- "SOUR:VOLT 5.000"
    //   2026-12-22T04:30:01.134002Z gpib 5 -> "+5.00000E+00\n"
    void received(std::string_view where, std::string_view bytes) { line(where, "<-", bytes); }
    void sent(std::string_view where, std::string_view bytes) { line(where, "->", bytes); }
    // Logs a connection event: "socket 127.0.0.1:40112 connected".
    void event(std::string_view where, std::string_view what);

  private:
    void line(std::string_view where, std::string_view direction, std::string_view bytes);
    void write(const std::string &text);

    std::FILE *file_ = nullptr;
};

// `bytes` between double quotes, with \n \r \t \\ \" and \xNN for other
// bytes outside printable ASCII.
std::string quoteBytes(std::string_view bytes);

}  // namespace vtxsim

#endif
