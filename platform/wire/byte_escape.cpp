#include "platform/wire/byte_escape.h"

void vtxvisa_escape_bytes(const void *data, std::size_t len, std::string *out) {
    static const char hex[] = "0123456789abcdef";
    const auto *p = static_cast<const unsigned char *>(data);
    for (std::size_t i = 0; i < len; ++i) {
        unsigned char c = p[i];
        switch (c) {
            case '\n':
                out->append("\\n");
                break;
            case '\r':
                out->append("\\r");
                break;
            case '\t':
                out->append("\\t");
                break;
            case '\\':
                out->append("\\\\");
                break;
            case '"':
                out->append("\\\"");
                break;
            default:
                if (c >= 0x20 && c < 0x7f) {
                    out->push_back(static_cast<char>(c));
                } else {
                    char esc[4] = {'\\', 'x', hex[c >> 4], hex[c & 15]};
                    out->append(esc, 4);
                }
        }
    }
}
