/* Pure conversions of the instrument's reply text: numbers, the fields of the
 * identification reply and its maker check. No I/O, no state, no locale: the
 * same text gives the same result under every LC_NUMERIC. All take
 * NUL-terminated text. */
#ifndef VTX_DRIVER_REPLY_PARSE_H
#define VTX_DRIVER_REPLY_PARSE_H

#include <cstddef>

#include "platform/visa.h"

/* Most characters taken from one identification field. */
constexpr std::size_t VTX4000_FIELD_MAX_CHARS = 256;

/* Lenient decimal conversion: skips leading white space, then takes the longest
 * prefix of the form [sign] digits [. digits] [(E|e) [sign] digits] (at least
 * one digit in the mantissa) and ignores the rest. No number gives 0.0; a
 * magnitude beyond the double range gives an infinity, one below it 0. */
ViReal64 vtx4000_parse_real(const char *text);

/* Lenient integer conversion: skips leading white space, takes an optional sign
 * and the decimal digits that follow, ignores the rest. No number gives 0; a
 * value beyond the 32-bit range is held at the nearest bound. */
ViInt32 vtx4000_parse_int(const char *text);

/* The strict forms of the two conversions, for readings: the same prefix
 * rules, but a text that does not begin (after white space) with a number
 * returns false and leaves *value untouched, instead of giving 0. */
bool vtx4000_scan_real(const char *text, ViReal64 *value);
bool vtx4000_scan_int(const char *text, ViInt32 *value);

/* One comma-separated field of an identification reply: a view into it. */
struct Vtx4000Field {
    const char *begin;
    std::size_t length;
};

/* Splits `text` at commas into at most `maxFields` fields: each field but the
 * last possible one ends at the next comma; the field in position maxFields - 1
 * runs to the next comma or the end of the text. Returns the number found. */
std::size_t vtx4000_split_fields(const char *text, Vtx4000Field *fields, std::size_t maxFields);

/* The identity check of the open sequence: true when the reply yields four
 * non-empty fields and the first begins, case-sensitively, with "Veltrix Co". */
bool vtx4000_identity_accepted(const char *reply);

/* Copies field `index` (0 manufacturer, 1 model) of an identification reply
 * into out[outSize], at most VTX4000_FIELD_MAX_CHARS characters and always
 * terminated. A field that is missing, or that follows an empty one, gives "".
 * The last field asked for runs to the next comma or the end of the text, so a
 * line end after it stays part of it. */
void vtx4000_identity_field(const char *reply, std::size_t index, char *out, std::size_t outSize);

#endif /* VTX_DRIVER_REPLY_PARSE_H */
