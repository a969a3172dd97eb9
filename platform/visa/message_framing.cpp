// End-of-read rules.
#include "platform/visa/message_framing.h"

#include <cstring>

bool vtxvisa_frame_read(const char *data, std::size_t len, bool endAtLast, std::size_t count,
                        const VtxReadRules &rules, std::size_t *take, ViStatus *status,
                        std::size_t scanned) {
    std::size_t window = len < count ? len : count;
    std::size_t from = scanned < window ? scanned : window;
    bool honourEnd = endAtLast && !rules.suppressEnd;
    std::size_t cut = 0;
    ViStatus why = VI_SUCCESS;
    const void *term = rules.termcharEnabled && window > from
                           ? std::memchr(data + from, rules.termchar, window - from)
                           : nullptr;
    if (term) {
        cut = static_cast<std::size_t>(static_cast<const char *>(term) - data) + 1;
        why = VI_SUCCESS_TERM_CHAR;
    } else if (honourEnd && len <= count) {
        cut = len;
    } else if (len >= count) {
        cut = count;
        why = VI_SUCCESS_MAX_CNT;
    } else {
        return false;
    }
    // END with the last byte delivered outranks the other two reasons.
    if (honourEnd && cut == len) why = VI_SUCCESS;
    *take = cut;
    *status = why;
    return true;
}
