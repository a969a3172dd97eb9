// The engine's own (inherent) attributes of every session.
#include "platform/engine/engine_state.h"
#include "platform/engine/option_string.h"
#include "vtx_version.h"

namespace vtxivi {
namespace {

// Gives a new session its built-in attributes: a table of rows pairs each id with a type, access
// flags and a starting value, and one loop passes the rows to addAttribute. Starting values come
// from the options, the driver prefix or the engine's version constants, or are empty, zero, null
// or false. The rows have no callbacks and no range table, so a read answers the stored value.
// After the loop the session gets direct pointers to two of the entries, which simulating and
// ioSessionOf use.
constexpr ViInt32 kEngineMajorVersion = 1;
constexpr ViInt32 kEngineMinorVersion = 0;
// Adjacent literals are joined at compile time, so VTX_VERSION_STRING has to be a string literal.
constexpr const char *kEngineRevision = "Vtx4000 attribute engine " VTX_VERSION_STRING;

constexpr IviAttrFlags kReadOnly = IVI_VAL_NOT_USER_WRITABLE;
// Besides hiding the attribute, keeps accesses to it from calling for a status check.
constexpr IviAttrFlags kHidden = IVI_VAL_HIDDEN | IVI_VAL_DONT_CHECK_STATUS;

// One row of the table below. `type` and the alternative held by `initial` must agree, since
// addAttribute stores both without comparing them.
struct InherentAttribute {
    ViAttr id;
    const char *name;
    AttrType type;
    IviAttrFlags flags;
    Value initial;
};

// Returns a ViBoolean so that the row's Value holds that alternative, the one isTrue and the
// boolean get look for; plain bool is not among Value's alternatives.
ViBoolean boolean(bool b) {
    return b ? VI_TRUE : VI_FALSE;
}

}  // namespace

ViStatus addInherentAttributes(Session &s, ViConstString prefix, const Options &o) {
    // The casts on the zeros, such as ViInt32(0) and ViSession(0), choose the Value alternative to
    // match the row's type. Text rows own std::string copies, so `prefix` need not outlive the
    // call. The first six rows carry no access flags.
    const InherentAttribute rows[] = {
        {IVI_ATTR_RANGE_CHECK, "IVI_ATTR_RANGE_CHECK", AttrType::Boolean, 0, boolean(o.rangeCheck)},
        {IVI_ATTR_QUERY_INSTRUMENT_STATUS, "IVI_ATTR_QUERY_INSTRUMENT_STATUS", AttrType::Boolean, 0,
         boolean(o.queryInstrStatus)},
        {IVI_ATTR_CACHE, "IVI_ATTR_CACHE", AttrType::Boolean, 0, boolean(o.cache)},
        {IVI_ATTR_SIMULATE, "IVI_ATTR_SIMULATE", AttrType::Boolean, 0, boolean(o.simulate)},
        {IVI_ATTR_RECORD_COERCIONS, "IVI_ATTR_RECORD_COERCIONS", AttrType::Boolean, 0,
         boolean(o.recordCoercions)},
        {IVI_ATTR_INTERCHANGE_CHECK, "IVI_ATTR_INTERCHANGE_CHECK", AttrType::Boolean, 0,
         boolean(o.interchangeCheck)},
        {IVI_ATTR_DRIVER_SETUP, "IVI_ATTR_DRIVER_SETUP", AttrType::String, kReadOnly,
         o.driverSetup},
        {IVI_ATTR_SPECIFIC_DRIVER_PREFIX, "IVI_ATTR_SPECIFIC_DRIVER_PREFIX", AttrType::String,
         kReadOnly, std::string(prefix ? prefix : "")},
        {IVI_ATTR_IO_RESOURCE_DESCRIPTOR, "IVI_ATTR_IO_RESOURCE_DESCRIPTOR", AttrType::String,
         kReadOnly, std::string()},
        {IVI_ATTR_LOGICAL_NAME, "IVI_ATTR_LOGICAL_NAME", AttrType::String, kReadOnly,
         std::string()},
        {IVI_ATTR_VISA_RM_SESSION, "IVI_ATTR_VISA_RM_SESSION", AttrType::Session, kHidden,
         ViSession(0)},
        {IVI_ATTR_IO_SESSION, "IVI_ATTR_IO_SESSION", AttrType::Session, kReadOnly, ViSession(0)},
        {IVI_ATTR_IO_SESSION_TYPE, "IVI_ATTR_IO_SESSION_TYPE", AttrType::String, kReadOnly,
         std::string()},
        {IVI_ATTR_SUPPORTED_INSTRUMENT_MODELS, "IVI_ATTR_SUPPORTED_INSTRUMENT_MODELS",
         AttrType::String, kReadOnly, std::string()},
        {IVI_ATTR_GROUP_CAPABILITIES, "IVI_ATTR_GROUP_CAPABILITIES", AttrType::String, kReadOnly,
         std::string()},
        {IVI_ATTR_ENGINE_MAJOR_VERSION, "IVI_ATTR_ENGINE_MAJOR_VERSION", AttrType::Int32, kReadOnly,
         kEngineMajorVersion},
        {IVI_ATTR_ENGINE_MINOR_VERSION, "IVI_ATTR_ENGINE_MINOR_VERSION", AttrType::Int32, kReadOnly,
         kEngineMinorVersion},
        {IVI_ATTR_SPECIFIC_DRIVER_MAJOR_VERSION, "IVI_ATTR_SPECIFIC_DRIVER_MAJOR_VERSION",
         AttrType::Int32, kReadOnly, ViInt32(0)},
        {IVI_ATTR_SPECIFIC_DRIVER_MINOR_VERSION, "IVI_ATTR_SPECIFIC_DRIVER_MINOR_VERSION",
         AttrType::Int32, kReadOnly, ViInt32(0)},
        {IVI_ATTR_INSTRUMENT_FIRMWARE_REVISION, "IVI_ATTR_INSTRUMENT_FIRMWARE_REVISION",
         AttrType::String, kReadOnly, std::string()},
        {IVI_ATTR_INSTRUMENT_MANUFACTURER, "IVI_ATTR_INSTRUMENT_MANUFACTURER", AttrType::String,
         kReadOnly, std::string()},
        {IVI_ATTR_INSTRUMENT_MODEL, "IVI_ATTR_INSTRUMENT_MODEL", AttrType::String, kReadOnly,
         std::string()},
        {IVI_ATTR_SPECIFIC_DRIVER_VENDOR, "IVI_ATTR_SPECIFIC_DRIVER_VENDOR", AttrType::String,
         kReadOnly, std::string()},
        {IVI_ATTR_SPECIFIC_DRIVER_DESCRIPTION, "IVI_ATTR_SPECIFIC_DRIVER_DESCRIPTION",
         AttrType::String, kReadOnly, std::string()},
        {IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MAJOR_VERSION,
         "IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MAJOR_VERSION", AttrType::Int32, kReadOnly,
         ViInt32(0)},
        {IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MINOR_VERSION,
         "IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MINOR_VERSION", AttrType::Int32, kReadOnly,
         ViInt32(0)},
        {IVI_ATTR_SPECIFIC_DRIVER_REVISION, "IVI_ATTR_SPECIFIC_DRIVER_REVISION", AttrType::String,
         kReadOnly, std::string()},
        {IVI_ATTR_ENGINE_REVISION, "IVI_ATTR_ENGINE_REVISION", AttrType::String, kReadOnly,
         std::string(kEngineRevision)},
        {IVI_ATTR_OPC_CALLBACK, "IVI_ATTR_OPC_CALLBACK", AttrType::Addr, kHidden, ViAddr(nullptr)},
        {IVI_ATTR_CHECK_STATUS_CALLBACK, "IVI_ATTR_CHECK_STATUS_CALLBACK", AttrType::Addr, kHidden,
         ViAddr(nullptr)},
        {IVI_ATTR_IO_SESSION_SUPPORTS_WR_BUF_MODE, "IVI_ATTR_IO_SESSION_SUPPORTS_WR_BUF_MODE",
         AttrType::Boolean, kHidden, ViBoolean(VI_FALSE)},
    };
    for (const InherentAttribute &row : rows) {
        ViStatus status = addAttribute(s, row.id, row.name, row.type, row.initial, row.flags,
                                       nullptr, nullptr, nullptr, 0);
        // Stops at the first refusal, such as an id the session already has. Rows added before it
        // stay in the map, and the two pointers below are not set.
        if (status < 0) return status;
    }
    // Both ids are rows of the table, so at() finds them. The pointers refer to the map's entries,
    // not to copies, so a later change of the stored simulate value is seen by the next call of
    // simulating().
    s.simulate = &s.attributes.at(IVI_ATTR_SIMULATE);
    s.ioSession = &s.attributes.at(IVI_ATTR_IO_SESSION);
    return VI_SUCCESS;
}

}  // namespace vtxivi
