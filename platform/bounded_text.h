/* The one way text from elsewhere (a status text, a peer's address, an
 * instrument's reply, a caller's message) is put into a buffer of known size:
 * cut to fit and always terminated, never written past the end. Shared by the
 * platform libraries, the driver and the plug-in. */
#ifndef VTX_PLATFORM_BOUNDED_TEXT_H
#define VTX_PLATFORM_BOUNDED_TEXT_H

#include <stddef.h>
#include <string.h>

/* Copies at most `count` characters of `text` (fewer when a NUL comes first)
 * into out[0..size), cut to size - 1 characters, and terminates it. A null
 * `text` copies "". With a null `out` or size 0 nothing is written. Returns
 * the characters written, the terminator not counted. */
static inline size_t vtx_copy_text_n(char *out, size_t size, const char *text, size_t count) {
    if (!out || size == 0) return 0;
    size_t length = text ? strnlen(text, count < size - 1 ? count : size - 1) : 0;
    if (length > 0) memcpy(out, text, length);
    out[length] = '\0';
    return length;
}

/* Copies the NUL-terminated `text` into out[0..size), as vtx_copy_text_n. */
static inline size_t vtx_copy_text(char *out, size_t size, const char *text) {
    return vtx_copy_text_n(out, size, text, (size_t)-1);
}

/* Appends `text` to the text in out[0..size), as vtx_copy_text_n; an `out`
 * that holds no terminator within size is first cut to size - 1 characters.
 * Returns the length of the whole text afterwards. */
static inline size_t vtx_append_text(char *out, size_t size, const char *text) {
    if (!out || size == 0) return 0;
    size_t used = strnlen(out, size - 1);
    return used + vtx_copy_text(out + used, size - used, text);
}

#endif /* VTX_PLATFORM_BOUNDED_TEXT_H */
