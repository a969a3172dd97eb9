// What vtxctl shows a person at a terminal and never writes into a pipe: a
// line that updates in place and a progress bar.
#ifndef VTX_TOOLS_VTXCTL_TERMINAL_H
#define VTX_TOOLS_VTXCTL_TERMINAL_H

#include <cstdio>
#include <string>

bool isTerminal(std::FILE *stream);

// One line rewritten in place on a terminal.
class LiveLine {
  public:
    explicit LiveLine(std::FILE *stream) : stream_(stream) {}
    ~LiveLine() { finish(); }
    LiveLine(const LiveLine &) = delete;
    LiveLine &operator=(const LiveLine &) = delete;

    void show(const std::string &text);
    // Takes the line off the screen, so that other output can go above it.
    void clear();
    // Leaves the last text on the screen and moves to a new line.
    void finish();

  private:
    std::FILE *stream_;
    bool shown_ = false;
};

// "[#########.........]  12/25  4 s left"
std::string progressBar(size_t done, size_t total, double secondsLeft);

#endif
