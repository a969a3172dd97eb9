// Range tables that sessions own, the tables registered with attributes, and
// the discrete look-ups.
#include <unordered_map>

#include "platform/engine/engine_state.h"
#include "platform/engine/range_lookup.h"

using namespace vtxivi;

namespace {

// How far a scan may look into a table that no session owns (a driver's
// static table) before it must have met the end marker.
constexpr size_t kForeignTableScanBound = 4096;

// Every table that a live session owns, by address: so that a table's size is
// known to scans and entry updates, and a disposed session's table is refused.
std::mutex gRegistryMutex;
std::unordered_map<const IviRangeTable *, OwnedRangeTable *> gRegistry;

OwnedRangeTable *ownedTable(const IviRangeTable *table) {
    auto it = gRegistry.find(table);
    return it == gRegistry.end() ? nullptr : it->second;
}

// Writes the requested fields of an entry; every output pointer is optional.
void reportEntry(const IviRangeTableEntry &e, ViInt32 *discreteOrMin, ViInt32 *max,
                 ViInt32 *coerced, ViInt32 *cmdValue) {
    if (discreteOrMin) *discreteOrMin = toInt32(e.discreteOrMinValue);
    if (max) *max = toInt32(e.maxValue);
    if (coerced) *coerced = toInt32(e.coercedValue);
    if (cmdValue) *cmdValue = e.cmdValue;
}

// Registers a table that a session owns, for lookups by pointer.
void registerRangeTable(OwnedRangeTable *table) {
    std::lock_guard<std::mutex> guard(gRegistryMutex);
    gRegistry[&table->table] = table;
}

}  // namespace

namespace vtxivi {

void unregisterRangeTables(Session &s) {
    std::lock_guard<std::mutex> guard(gRegistryMutex);
    for (const auto &owned : s.rangeTables) gRegistry.erase(&owned->table);
}

size_t rangeTableScanBound(const IviRangeTable *table) {
    std::lock_guard<std::mutex> guard(gRegistryMutex);
    OwnedRangeTable *owned = ownedTable(table);
    // An owned table is scanned only within its entries, and only while its
    // entries are the ones it was made with.
    if (owned && owned->table.rangeValues == owned->entries.data()) return owned->entries.size();
    return kForeignTableScanBound;
}

}  // namespace vtxivi

extern "C" {

ViStatus Ivi_RangeTableNew(ViSession vi, ViInt32 numEntries, ViInt32 typeOfTable, ViBoolean hasMin,
                           ViBoolean hasMax, IviRangeTablePtr *rangeTable) {
    return boundary([&]() -> ViStatus {
        LockedSession s(vi);
        if (s.status() < 0) return s.status();
        if (!rangeTable) return IVI_ERROR_NULL_POINTER;
        *rangeTable = nullptr;
        if (numEntries <= 0 || numEntries > 65536) return IVI_ERROR_INVALID_PARAMETER;
        if (typeOfTable != IVI_VAL_DISCRETE && typeOfTable != IVI_VAL_RANGED &&
            typeOfTable != kRangeCoerced)
            return IVI_ERROR_INVALID_PARAMETER;
        auto owned = std::make_unique<OwnedRangeTable>();
        // One entry more than asked for: the table ends with a marker even when every entry is
        // filled.
        const IviRangeTableEntry end = IVI_RANGE_TABLE_LAST_ENTRY;
        owned->entries.assign(static_cast<size_t>(numEntries) + 1, end);
        owned->commandStrings.resize(static_cast<size_t>(numEntries));
        owned->table.type = typeOfTable;
        owned->table.hasMin = hasMin ? VI_TRUE : VI_FALSE;
        owned->table.hasMax = hasMax ? VI_TRUE : VI_FALSE;
        owned->table.customInfo = nullptr;
        owned->table.rangeValues = owned->entries.data();
        s->rangeTables.push_back(std::move(owned));
        registerRangeTable(s->rangeTables.back().get());
        *rangeTable = &s->rangeTables.back()->table;
        return VI_SUCCESS;
    });
}

ViStatus Ivi_SetRangeTableEntry(IviRangeTablePtr rangeTable, ViInt32 index,
                                ViReal64 discreteOrMinValue, ViReal64 maxValue,
                                ViReal64 coercedValue, ViConstString cmdString, ViInt32 cmdValue) {
    return boundary([&]() -> ViStatus {
        if (!rangeTable) return IVI_ERROR_NULL_POINTER;
        std::lock_guard<std::mutex> guard(gRegistryMutex);
        // Only a live session's own table: its size is known, and a stale one is refused.
        OwnedRangeTable *owned = ownedTable(rangeTable);
        if (!owned) return IVI_ERROR_INVALID_RANGE_TABLE;
        if (index < 0 || static_cast<size_t>(index) >= owned->commandStrings.size())
            return IVI_ERROR_INVALID_PARAMETER;
        IviRangeTableEntry &e = owned->entries[static_cast<size_t>(index)];
        e.discreteOrMinValue = discreteOrMinValue;
        e.maxValue = maxValue;
        e.coercedValue = coercedValue;
        e.cmdValue = cmdValue;
        if (!cmdString || cmdString == IVI_RANGE_TABLE_END_STRING) {
            e.cmdString = cmdString;  // no command string, or an end marker on purpose
        } else {
            std::string &copy = owned->commandStrings[static_cast<size_t>(index)];
            copy.assign(cmdString);
            e.cmdString = copy.c_str();
        }
        return VI_SUCCESS;
    });
}

ViStatus Ivi_GetStoredRangeTablePtr(ViSession vi, ViAttr id, IviRangeTablePtr *rangeTable) {
    return boundary([&]() -> ViStatus {
        LockedSession s(vi);
        if (s.status() < 0) return s.status();
        if (!rangeTable) return IVI_ERROR_NULL_POINTER;
        auto it = s->attributes.find(id);
        if (it == s->attributes.end()) return IVI_ERROR_INVALID_ATTRIBUTE;
        *rangeTable = it->second.rangeTable;
        return VI_SUCCESS;
    });
}

ViStatus Ivi_SetStoredRangeTablePtr(ViSession vi, ViAttr id, IviRangeTablePtr rangeTable) {
    return boundary([&]() -> ViStatus {
        LockedSession s(vi);
        if (s.status() < 0) return s.status();
        auto it = s->attributes.find(id);
        if (it == s->attributes.end()) return IVI_ERROR_INVALID_ATTRIBUTE;
        Attribute &a = it->second;
        if (a.type != AttrType::Int32 && a.type != AttrType::Real64)
            return IVI_ERROR_TYPES_DO_NOT_MATCH;
        a.rangeTable = rangeTable;
        return VI_SUCCESS;
    });
}

ViStatus Ivi_GetViInt32EntryFromString(ViConstString string, IviRangeTablePtr rangeTable,
                                       ViInt32 *discreteOrMinValue, ViInt32 *maxValue,
                                       ViInt32 *coercedValue, ViInt32 *tableIndex,
                                       ViInt32 *cmdValue) {
    return boundary([&]() -> ViStatus {
        if (!string) return IVI_ERROR_NULL_POINTER;
        size_t index = 0;
        ViStatus status =
            findEntryByText(rangeTable, rangeTableScanBound(rangeTable), string, index);
        if (status < 0) return status;
        reportEntry(rangeTable->rangeValues[index], discreteOrMinValue, maxValue, coercedValue,
                    cmdValue);
        if (tableIndex) *tableIndex = static_cast<ViInt32>(index);
        return VI_SUCCESS;
    });
}

ViStatus Ivi_GetViInt32EntryFromValue(ViInt32 value, IviRangeTablePtr rangeTable,
                                      ViInt32 *discreteOrMinValue, ViInt32 *maxValue,
                                      ViInt32 *coercedValue, ViInt32 *tableIndex,
                                      ViConstString *cmdString, ViInt32 *cmdValue) {
    return boundary([&]() -> ViStatus {
        size_t index = 0;
        ViStatus status =
            findEntryByValue(rangeTable, rangeTableScanBound(rangeTable), value, index);
        if (status < 0) return status;
        const IviRangeTableEntry &e = rangeTable->rangeValues[index];
        reportEntry(e, discreteOrMinValue, maxValue, coercedValue, cmdValue);
        if (tableIndex) *tableIndex = static_cast<ViInt32>(index);
        if (cmdString) *cmdString = e.cmdString;
        return VI_SUCCESS;
    });
}

}  // extern "C"
