// Pure look-ups in range tables.
#include "platform/engine/range_lookup.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace vtxivi {
namespace {

bool isTrailingSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool isEndMarker(const IviRangeTableEntry &entry) {
    return entry.cmdString == IVI_RANGE_TABLE_END_STRING;
}

// Whether one entry admits the value by the rule of the table's type.
bool entryAdmits(const IviRangeTable &table, const IviRangeTableEntry &entry, ViReal64 value) {
    if (table.type == IVI_VAL_DISCRETE) return value == entry.discreteOrMinValue;
    if (std::isnan(value)) return false;
    if (table.hasMin && value < entry.discreteOrMinValue) return false;
    if (table.hasMax && value > entry.maxValue) return false;
    return true;
}

// Length of `text` without its trailing white space and line terminators.
size_t trimmedLength(const char *text) {
    size_t n = std::strlen(text);
    while (n > 0 && isTrailingSpace(text[n - 1])) --n;
    return n;
}

// Whether `text`, without its trailing white space and line terminators,
// equals the command string `command` exactly (case-sensitive). A null or
// end-marker command string never matches.
bool textMatchesCommand(const char *text, const char *command) {
    if (!text || !command || command == IVI_RANGE_TABLE_END_STRING) return false;
    size_t n = trimmedLength(text);
    return std::strlen(command) == n && std::memcmp(text, command, n) == 0;
}

// Number of entries before the end marker, looking at most at `bound`
// entries. IVI_ERROR_NO_RANGE_TABLE for a null table, IVI_ERROR_INVALID_RANGE_TABLE
// for one without entries, of an unknown type, or without an end marker in reach.
ViStatus countEntries(const IviRangeTable *table, size_t bound, size_t &count) {
    if (!table) return IVI_ERROR_NO_RANGE_TABLE;
    if (!table->rangeValues) return IVI_ERROR_INVALID_RANGE_TABLE;
    if (table->type != IVI_VAL_DISCRETE && table->type != IVI_VAL_RANGED &&
        table->type != kRangeCoerced)
        return IVI_ERROR_INVALID_RANGE_TABLE;
    for (size_t i = 0; i < bound; ++i) {
        if (isEndMarker(table->rangeValues[i])) {
            count = i;
            return VI_SUCCESS;
        }
    }
    return IVI_ERROR_INVALID_RANGE_TABLE;
}

}  // namespace

ViStatus findEntryByValue(const IviRangeTable *table, size_t bound, ViReal64 value, size_t &index) {
    size_t count = 0;
    ViStatus status = countEntries(table, bound, count);
    if (status < 0) return status;
    for (size_t i = 0; i < count; ++i) {
        if (entryAdmits(*table, table->rangeValues[i], value)) {
            index = i;
            return VI_SUCCESS;
        }
    }
    return IVI_ERROR_INVALID_VALUE;
}

ViStatus checkRange(const IviRangeTable *table, size_t bound, ViReal64 value, ViReal64 &coerced) {
    size_t index = 0;
    ViStatus status = findEntryByValue(table, bound, value, index);
    if (status < 0) return status;
    coerced = table->type == kRangeCoerced ? table->rangeValues[index].coercedValue : value;
    return VI_SUCCESS;
}

ViStatus findEntryByText(const IviRangeTable *table, size_t bound, const char *text,
                         size_t &index) {
    size_t count = 0;
    ViStatus status = countEntries(table, bound, count);
    if (status < 0) return status;
    for (size_t i = 0; i < count; ++i) {
        if (textMatchesCommand(text, table->rangeValues[i].cmdString)) {
            index = i;
            return VI_SUCCESS;
        }
    }
    return IVI_ERROR_INVALID_VALUE;
}

ViInt32 toInt32(ViReal64 value) {
    if (std::isnan(value)) return 0;
    constexpr ViReal64 lo = std::numeric_limits<ViInt32>::min();
    constexpr ViReal64 hi = std::numeric_limits<ViInt32>::max();
    ViReal64 r = std::round(value);
    if (r <= lo) return std::numeric_limits<ViInt32>::min();
    if (r >= hi) return std::numeric_limits<ViInt32>::max();
    return static_cast<ViInt32>(r);
}

}  // namespace vtxivi
