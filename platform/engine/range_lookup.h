// Pure look-ups in range tables: the range check of a value, and the discrete
// look-ups by value and by command text. Every scan is bounded, so a table
// without its end marker is refused rather than read past its end. Also
// driven by a fuzz target.
#ifndef VTX_PLATFORM_ENGINE_RANGE_LOOKUP_H
#define VTX_PLATFORM_ENGINE_RANGE_LOOKUP_H

#include <cstddef>

#include "platform/ivi.h"

namespace vtxivi {

// Range-table type whose entries map a range onto its coerced value.
constexpr ViInt32 kRangeCoerced = 2;

// Checks `value` against the table: discrete, equal to an entry's value;
// ranged or coerced, between an entry's minimum and maximum, bounds included
// (a bound the table says it lacks is not checked). `coerced` is the value to
// store: the entry's coerced value for a coerced table, else `value`.
// IVI_ERROR_INVALID_VALUE when no entry admits the value.
ViStatus checkRange(const IviRangeTable *table, size_t bound, ViReal64 value, ViReal64 &coerced);

// Index of the entry whose command string equals the text without its
// trailing white space and line terminators (case-sensitive; the end marker
// never matches); IVI_ERROR_INVALID_VALUE when none does.
ViStatus findEntryByText(const IviRangeTable *table, size_t bound, const char *text, size_t &index);

// Index of the entry that admits `value` by the table's rule (see
// checkRange); IVI_ERROR_INVALID_VALUE when none does.
ViStatus findEntryByValue(const IviRangeTable *table, size_t bound, ViReal64 value, size_t &index);

// A table value as a 32-bit integer: rounded to nearest, clamped to the
// integer range, NaN as 0 (the conversion never overflows).
ViInt32 toInt32(ViReal64 value);

}  // namespace vtxivi

#endif  // VTX_PLATFORM_ENGINE_RANGE_LOOKUP_H
