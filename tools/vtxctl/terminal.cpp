// Live lines and progress bars, with the terminal's own control sequences.
#include "tools/vtxctl/terminal.h"

#include <unistd.h>

#include <cmath>

namespace {

constexpr int kBarWidth = 30;
constexpr char kEraseLine[] = "\r\033[K";

}  // namespace

bool isTerminal(std::FILE *stream) {
    return isatty(fileno(stream)) == 1;
}

void LiveLine::show(const std::string &text) {
    std::fprintf(stream_, "%s%s", kEraseLine, text.c_str());
    std::fflush(stream_);
    shown_ = true;
}

void LiveLine::clear() {
    if (!shown_) return;
    std::fputs(kEraseLine, stream_);
    std::fflush(stream_);
    shown_ = false;
}

void LiveLine::finish() {
    if (!shown_) return;
    std::fputc('\n', stream_);
    std::fflush(stream_);
    shown_ = false;
}

std::string progressBar(size_t done, size_t total, double secondsLeft) {
    const size_t filled = total ? done * kBarWidth / total : kBarWidth;
    std::string bar = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] ";
    bar += std::to_string(done) + "/" + std::to_string(total);
    if (done < total && std::isfinite(secondsLeft))
        bar += "  " + std::to_string(static_cast<long>(std::ceil(secondsLeft))) + " s left";
    return bar;
}
