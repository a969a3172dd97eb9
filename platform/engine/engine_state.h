// Internal state of the attribute engine: sessions, their attributes, range
// tables and error information, and the handle table that reaches them.
// Nothing here crosses the library's C boundary.
#ifndef VTX_PLATFORM_ENGINE_ENGINE_STATE_H
#define VTX_PLATFORM_ENGINE_ENGINE_STATE_H

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/c_boundary.h"
#include "platform/ivi.h"

namespace vtxivi {

// Value types of attributes, in the order of the alternatives of Value.
enum class AttrType { Int32, Real64, String, Boolean, Session, Addr };
using Value = std::variant<ViInt32, ViReal64, std::string, ViBoolean, ViSession, ViAddr>;

// A read or write callback of any attribute type, kept untyped and cast back
// to the type the attribute was added with before it is called.
using AnyCallback = void (*)(void);

struct Attribute {
    ViAttr id = 0;
    std::string name;
    AttrType type = AttrType::Int32;
    IviAttrFlags flags = 0;
    // The present value: the default until something is cached, then the last
    // value written or read. It stays after invalidation, so an attribute
    // without a read callback keeps answering it.
    Value value;
    bool cacheValid = false;
    AnyCallback readCallback = nullptr;
    AnyCallback writeCallback = nullptr;
    IviRangeTablePtr rangeTable = nullptr;
    RangeTableCallbackPtr rangeTableCallback = nullptr;
    ViInt32 comparePrecision = 0;
    // Set while the attribute's string read callback runs: the text that the
    // callback delivers with Ivi_SetValInStringCallback.
    int stringReadDepth = 0;
    std::optional<std::string> deliveredString;
};

// A range table that a session created: its entries (one more than asked for,
// so that it always ends with an end marker) and copies of their command strings.
struct OwnedRangeTable {
    IviRangeTable table{};
    std::vector<IviRangeTableEntry> entries;
    std::vector<std::string> commandStrings;
};

struct ErrorInfo {
    ViStatus primary = 0;
    ViStatus secondary = 0;
    std::string elaboration;
};

struct Session {
    ViSession handle = 0;

    // The session's recursive lock, kept by hand so that it can be held across
    // calls (Ivi_LockSession) and so that disposal can wake its waiters. An
    // uncontended take and release are one atomic exchange each; the mutex and
    // the condition serve only threads that must wait.
    std::atomic<std::thread::id> owner{};
    int depth = 0;  // touched by the owner only
    std::atomic<int> waiters{0};
    std::atomic<bool> disposed{false};
    std::mutex lockMutex;
    std::condition_variable lockReleased;

    // Everything below is guarded by the session lock.
    // Node-based, so references survive inserts; hashed, since every access looks one up.
    std::unordered_map<ViAttr, Attribute> attributes;
    std::vector<std::string> channels;
    bool allowUnknownChannels = false;
    std::vector<std::unique_ptr<OwnedRangeTable>> rangeTables;
    ErrorInfo error;
    bool needToCheckStatus = false;
    std::deque<std::string> coercions;
    // The attributes that every raw I/O call reads, reached without a lookup:
    // set once the inherent attributes exist (the map's nodes never move, and
    // attributes are never removed).
    const Attribute *simulate = nullptr;
    const Attribute *ioSession = nullptr;
};

// ---- Handle table (engine_session_table.cpp) ----

// Makes a new session with a fresh handle and enters it in the table.
// Returns IVI_ERROR_OUT_OF_MEMORY when the table is full.
ViStatus createSession(std::shared_ptr<Session> &out);

// The live session of a handle, or null for a zero, unknown or stale handle.
std::shared_ptr<Session> findSession(ViSession vi);

// As findSession, without the table's mutex when the calling thread's last
// lookup found the same live session (the steady loop of a host).
std::shared_ptr<Session> findRecentSession(ViSession vi);

// Takes the session out of the table, so that its handle is stale from now on.
void removeSession(ViSession vi);

// Takes the session's recursive lock, waiting while another thread holds it.
// IVI_ERROR_INVALID_SESSION_HANDLE if the session is or becomes disposed.
ViStatus acquireLock(Session &s);

// Releases one level of the lock; IVI_ERROR_INVALID_PARAMETER if the calling
// thread does not hold it.
ViStatus releaseLock(Session &s);

// Marks the session disposed and wakes every thread waiting for its lock; the
// caller holds the lock, which disposal gives up entirely.
void markDisposed(Session &s);

// A session held under its lock for the duration of one engine operation.
class LockedSession {
  public:
    explicit LockedSession(ViSession vi);
    ~LockedSession();
    LockedSession(const LockedSession &) = delete;
    LockedSession &operator=(const LockedSession &) = delete;

    ViStatus status() const { return status_; }
    Session &operator*() const { return *session_; }
    Session *operator->() const { return session_.get(); }

  private:
    std::shared_ptr<Session> session_;
    ViStatus status_ = IVI_ERROR_INVALID_SESSION_HANDLE;
};

// The error record of the calling thread (used for handle 0).
ErrorInfo &threadErrorInfo();

// Stores error information by the overwrite rule: an earlier record with a
// non-zero primary status is kept unless `overwrite`.
void storeErrorInfo(ErrorInfo &info, bool overwrite, ViStatus primary, ViStatus secondary,
                    const char *elaboration);

// ---- Attributes (attribute_store.cpp) ----

// The attribute `id` of the session if its type is `type`.
// IVI_ERROR_INVALID_ATTRIBUTE, IVI_ERROR_TYPES_DO_NOT_MATCH otherwise.
ViStatus findAttribute(Session &s, ViAttr id, AttrType type, Attribute *&out);

// Adds an attribute; IVI_ERROR_INVALID_ATTRIBUTE if the id exists already.
ViStatus addAttribute(Session &s, ViAttr id, ViConstString name, AttrType type, Value defaultValue,
                      IviAttrFlags flags, AnyCallback read, AnyCallback write,
                      IviRangeTablePtr rangeTable, ViInt32 comparePrecision);

// 0 when the channel name is acceptable for the session (VI_NULL, "", a name
// of its channel table, or any name where unknown names are allowed);
// IVI_ERROR_UNKNOWN_CHANNEL_NAME otherwise.
ViStatus checkChannel(const Session &s, ViConstString channelName);

// The boolean value of an inherent attribute (false when absent).
bool booleanAttribute(const Session &s, ViAttr id);

// Whether the session simulates (IVI_ATTR_SIMULATE).
bool simulating(const Session &s);

// The present I/O session (attribute 1050322), 0 when none.
ViSession ioSessionOf(const Session &s);

// ---- Texts out to callers' buffers (ivi_attribute_access.cpp) ----

// Copies `text` into a caller's buffer of `bufSize` bytes: all of it with a
// NUL, or, when it does not fit, size - 1 characters and a NUL, returning the
// size it needs (a positive number). Size 0 allows a null buffer and returns
// the size needed; a negative size is refused with IVI_ERROR_INVALID_PARAMETER,
// as the buffer's end would be unknown.
ViStatus copyTextOut(const std::string &text, ViInt32 bufSize, ViChar value[]);

// ---- Range tables (range_tables.cpp) ----

// Forgets every table of the session (they are freed with the session).
void unregisterRangeTables(Session &s);

// How many entries a scan of `table` may look at before it must have met the
// end marker: the size of an owned table, a fixed bound for any other.
size_t rangeTableScanBound(const IviRangeTable *table);

// ---- Inherent attributes (inherent_attributes.cpp) ----

struct Options;
// Adds the engine's own attributes to a new session, with values from the options.
ViStatus addInherentAttributes(Session &s, ViConstString prefix, const Options &options);

// ---- The C boundary ----

// Runs `body` by the platform's boundary rule, with the engine's own
// out-of-memory status.
template <typename Body>
ViStatus boundary(Body &&body) noexcept {
    return vtx_boundary<IVI_ERROR_OUT_OF_MEMORY>(std::forward<Body>(body));
}

}  // namespace vtxivi

#endif  // VTX_PLATFORM_ENGINE_ENGINE_STATE_H
