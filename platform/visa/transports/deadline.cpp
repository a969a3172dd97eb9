// Deadlines of I/O operations.
#include "platform/visa/transports/deadline.h"

#include <climits>

VtxDeadline vtx_deadline_in(ViUInt32 timeoutMs) {
    if (timeoutMs == VI_TMO_INFINITE) return {true, {}, timeoutMs};
    return {false, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs),
            timeoutMs};
}

int vtx_deadline_poll_ms(VtxDeadline deadline) {
    if (deadline.infinite) return -1;
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline.at - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

bool vtx_deadline_passed(VtxDeadline deadline) {
    return !deadline.infinite && std::chrono::steady_clock::now() >= deadline.at;
}
