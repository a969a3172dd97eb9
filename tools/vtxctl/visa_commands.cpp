// The direct VISA commands. They reach the VISA library through the same
// binding as the plug-in (platform/visa_binding.h), so that the library they
// talk through is the one the plug-in would use.
#include "tools/vtxctl/visa_commands.h"

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/visa_binding.h"

namespace {

// A reply longer than this is cut; the rest is left to the library, which
// drops it before the next write.
constexpr size_t kMaxReplyBytes = 1 << 20;
constexpr ViUInt32 kReadChunk = 4096;
constexpr char kDefaultExpression[] = "?*::INSTR";

struct Verb {
    const char *name;
    bool resource;  // takes RESOURCE
    bool text;      // takes TEXT (after RESOURCE, or list's optional EXPR)
    bool optional;  // TEXT may be left out
    const char *synopsis;
};

constexpr std::array kVerbs = {
    Verb{"list", false, true, true, "visa list [EXPR]"},
    Verb{"info", true, false, false, "visa info RESOURCE"},
    Verb{"query", true, true, false, "visa query RESOURCE TEXT"},
    Verb{"write", true, true, false, "visa write RESOURCE TEXT"},
    Verb{"read", true, false, false, "visa read RESOURCE"},
    Verb{"stb", true, false, false, "visa stb RESOURCE"},
    Verb{"trigger", true, false, false, "visa trigger RESOURCE"},
    Verb{"clear", true, false, false, "visa clear RESOURCE"},
    Verb{"idn", true, false, false, "visa idn RESOURCE"},
};

const Verb *findVerb(const std::string &name) {
    for (const Verb &v : kVerbs)
        if (name == v.name) return &v;
    return nullptr;
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

const char *interfaceName(ViUInt16 type) {
    switch (type) {
        case VI_INTF_GPIB:
            return "GPIB";
        case VI_INTF_ASRL:
            return "ASRL";
        case VI_INTF_TCPIP:
            return "TCPIP";
    }
    return "other";
}

// One session of the run: the resource manager, and the resource once opened.
// Every failure is reported where it happens; the destructor closes what was opened.
class VisaRun {
  public:
    VisaRun(const VisaCommand &command, const Reporter &report, std::optional<uint32_t> timeoutMs)
        : v_(*vtxvisa_ops()),
          command_(command),
          name_("visa " + command.verb),
          report_(report),
          timeoutMs_(timeoutMs) {}
    ~VisaRun() {
        if (rm_ != VI_NULL) v_.close(rm_);  // closes the resource's session too
    }
    VisaRun(const VisaRun &) = delete;
    VisaRun &operator=(const VisaRun &) = delete;

    bool run();

  private:
    bool check(ViStatus status, const std::string &what);
    bool openManager();
    bool openResource();
    bool prepareFor488();
    bool send(const std::string &text);
    bool receive(std::string &reply);
    bool list();
    bool info();
    bool query();
    bool write();
    bool read();
    bool stb();
    bool trigger();
    bool clear();
    bool idn();
    std::string stringAttribute(ViAttr attribute);

    const VtxVisaOps &v_;
    const VisaCommand &command_;
    const std::string name_;
    const Reporter &report_;
    std::optional<uint32_t> timeoutMs_;
    ViSession rm_ = VI_NULL;
    ViSession vi_ = VI_NULL;
};

// False (after reporting it) for a failed status; a warning counts as success.
bool VisaRun::check(ViStatus status, const std::string &what) {
    if (status >= VI_SUCCESS) return true;
    ViChar text[VI_FIND_BUFLEN] = "";
    v_.statusDesc(rm_, status, text);
    report_.failure(name_, what,
                    std::string(text) + " (status " + hex(static_cast<uint32_t>(status)) + ")");
    return false;
}

bool VisaRun::openManager() {
    return check(v_.openDefaultRM(&rm_), "open the VISA resource manager");
}

bool VisaRun::openResource() {
    if (!check(v_.open(rm_, command_.resource.c_str(), VI_NO_LOCK, 0, &vi_),
               "open " + command_.resource))
        return false;
    return !timeoutMs_ || check(v_.setAttribute(vi_, VI_ATTR_TMO_VALUE, *timeoutMs_),
                                "set the time-out of " + command_.resource);
}

std::string VisaRun::stringAttribute(ViAttr attribute) {
    ViChar text[VI_FIND_BUFLEN] = "";
    return v_.getAttribute(vi_, attribute, text) >= VI_SUCCESS ? std::string(text) : "";
}

// A raw socket knows no serial poll or trigger of its own; the 488.2 socket
// protocol gives them as *STB? and *TRG. Where the library refuses it, the
// operation itself reports the refusal.
bool VisaRun::prepareFor488() {
    if (stringAttribute(VI_ATTR_RSRC_CLASS) == "SOCKET")
        v_.setAttribute(vi_, VI_ATTR_IO_PROT, VI_PROT_4882_STRS);
    return true;
}

bool VisaRun::send(const std::string &text) {
    const std::string message = !text.empty() && text.back() == '\n' ? text : text + "\n";
    ViUInt32 sent = 0;
    return check(v_.write(vi_, reinterpret_cast<ViConstBuf>(message.data()),
                          static_cast<ViUInt32>(message.size()), &sent),
                 "write to " + command_.resource);
}

// One whole message (to END or the termination character), its line end dropped.
bool VisaRun::receive(std::string &reply) {
    ViStatus status = VI_SUCCESS_MAX_CNT;
    while (status == VI_SUCCESS_MAX_CNT && reply.size() < kMaxReplyBytes) {
        char chunk[kReadChunk];
        ViUInt32 got = 0;
        status = v_.read(vi_, reinterpret_cast<ViPBuf>(chunk), sizeof chunk, &got);
        if (!check(status, "read from " + command_.resource)) return false;
        reply.append(chunk, got);
    }
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.pop_back();
    return true;
}

bool VisaRun::list() {
    const std::string expression = command_.text.empty() ? kDefaultExpression : command_.text;
    ViFindList found = VI_NULL;
    ViUInt32 count = 0;
    ViChar first[VI_FIND_BUFLEN] = "";
    const ViStatus status = v_.findRsrc(rm_, expression.c_str(), &found, &count, first);
    std::vector<std::string> resources;
    if (status != VI_ERROR_RSRC_NFOUND) {
        if (!check(status, "find " + expression)) return false;
        resources.push_back(first);
        for (ViUInt32 i = 1; i < count; ++i) {
            ViChar next[VI_FIND_BUFLEN] = "";
            if (!check(v_.findNext(found, next), "find " + expression)) return false;
            resources.push_back(next);
        }
        v_.close(found);
    }
    if (report_.json()) {
        report_.success(name_, name_, {Field{"resources", "", resources}});
        return true;
    }
    if (resources.empty()) report_.note("  no resource matches " + expression);
    for (const std::string &r : resources)
        report_.success(name_, "resource", {textField("resource", r)}, true);
    return true;
}

bool VisaRun::info() {
    ViUInt16 type = 0, board = 0;
    ViChar rsrcClass[VI_FIND_BUFLEN] = "", expanded[VI_FIND_BUFLEN] = "",
           alias[VI_FIND_BUFLEN] = "";
    if (!check(v_.parseRsrcEx(rm_, command_.resource.c_str(), &type, &board, rsrcClass, expanded,
                              alias),
               "parse " + command_.resource))
        return false;
    std::vector<Field> fields = {textField("resource", expanded),
                                 textField("interface", interfaceName(type)),
                                 integerField("board", board), textField("class", rsrcClass)};
    if (!openResource()) return false;
    const auto number = [this, &fields](const char *key, ViAttr attribute, auto value) {
        if (v_.getAttribute(vi_, attribute, &value) >= VI_SUCCESS)
            fields.push_back(integerField(key, static_cast<long>(value)));
    };
    number("timeout_ms", VI_ATTR_TMO_VALUE, ViUInt32{0});
    number("termchar", VI_ATTR_TERMCHAR, ViUInt8{0});
    number("termchar_enabled", VI_ATTR_TERMCHAR_EN, ViBoolean{0});
    number("send_end", VI_ATTR_SEND_END_EN, ViBoolean{0});
    if (type == VI_INTF_GPIB) {
        number("primary", VI_ATTR_GPIB_PRIMARY_ADDR, ViUInt16{0});
        number("secondary", VI_ATTR_GPIB_SECONDARY_ADDR, ViUInt16{0});
    }
    if (type == VI_INTF_TCPIP) {
        if (const std::string address = stringAttribute(VI_ATTR_TCPIP_ADDR); !address.empty())
            fields.push_back(textField("address", address));
        number("port", VI_ATTR_TCPIP_PORT, ViUInt16{0});
    }
    if (type == VI_INTF_ASRL) number("baud", VI_ATTR_ASRL_BAUD, ViUInt32{0});
    fields.push_back(textField("library", stringAttribute(VI_ATTR_RSRC_MANF_NAME)));
    fields.push_back(textField("library_path", vtxvisa_bound_library()));
    if (report_.json()) {
        report_.success(name_, name_, fields);
        return true;
    }
    for (const Field &f : fields) report_.success(name_, f.key, {f}, true);
    return true;
}

bool VisaRun::query() {
    std::string reply;
    if (!openResource() || !send(command_.text) || !receive(reply)) return false;
    std::vector<Field> fields;
    if (!report_.quiet()) fields.push_back(textField("sent", command_.text));
    fields.push_back(textField("reply", reply));
    report_.success(name_, "query", fields, true);
    return true;
}

bool VisaRun::write() {
    if (!openResource() || !send(command_.text)) return false;
    report_.success(name_, "write", {textField("sent", command_.text)});
    return true;
}

bool VisaRun::read() {
    std::string reply;
    if (!openResource() || !receive(reply)) return false;
    report_.success(name_, "read", {textField("reply", reply)}, true);
    return true;
}

bool VisaRun::stb() {
    ViUInt16 status = 0;
    if (!openResource() || !prepareFor488() ||
        !check(v_.readSTB(vi_, &status), "read the status byte of " + command_.resource))
        return false;
    char text[32];
    std::snprintf(text, sizeof text, "%u (0x%02X)", status, status);
    report_.success(name_, "stb", {Field{"stb", text, status}}, true);
    return true;
}

bool VisaRun::trigger() {
    if (!openResource() || !prepareFor488() ||
        !check(v_.assertTrigger(vi_, VI_TRIG_PROT_DEFAULT), "trigger " + command_.resource))
        return false;
    report_.success(name_, "trigger", {textField("state", "trigger sent")});
    return true;
}

bool VisaRun::clear() {
    if (!openResource() || !check(v_.clear(vi_), "clear " + command_.resource)) return false;
    report_.success(name_, "clear", {textField("state", "device clear sent")});
    return true;
}

// "maker,model,serial,firmware" as IEEE 488.2 gives it; fields past the
// fourth stay in the firmware's.
bool VisaRun::idn() {
    std::string reply;
    if (!openResource() || !send("*IDN?") || !receive(reply)) return false;
    std::vector<Field> fields = {textField("reply", reply)};
    const char *keys[] = {"manufacturer", "model", "serial", "firmware"};
    size_t start = 0;
    for (size_t i = 0; i < 4 && start <= reply.size(); ++i) {
        const size_t comma = i < 3 ? reply.find(',', start) : std::string::npos;
        fields.push_back(textField(keys[i], reply.substr(start, comma - start)));
        start = comma == std::string::npos ? reply.size() + 1 : comma + 1;
    }
    if (report_.json()) {
        report_.success(name_, name_, fields);
        return true;
    }
    report_.success(name_, "idn", {fields[0]}, true);
    return true;
}

bool VisaRun::run() {
    if (!openManager()) return false;
    const std::pair<const char *, bool (VisaRun::*)()> handlers[] = {
        {"list", &VisaRun::list},       {"info", &VisaRun::info},   {"query", &VisaRun::query},
        {"write", &VisaRun::write},     {"read", &VisaRun::read},   {"stb", &VisaRun::stb},
        {"trigger", &VisaRun::trigger}, {"clear", &VisaRun::clear}, {"idn", &VisaRun::idn},
    };
    for (const auto &[verb, handler] : handlers)
        if (command_.verb == verb) return (this->*handler)();
    return false;
}

}  // namespace

std::vector<std::string> visaVerbs() {
    std::vector<std::string> verbs;
    verbs.reserve(kVerbs.size());
    for (const Verb &v : kVerbs) verbs.push_back(v.name);
    return verbs;
}

void offerBundledVisaBeside(const std::string &pluginPath) {
    const std::string::size_type slash = pluginPath.rfind('/');
    if (slash == std::string::npos) return;
    // Loaded, never bound here: the binding's last step, the library's bare
    // name, then finds this copy by its SONAME. It stays loaded for the run.
    const std::string beside = pluginPath.substr(0, slash + 1) + VTX_BUNDLED_VISA_SONAME;
    if (dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) dlerror();
}

bool parseVisaCommand(const std::vector<std::string> &words, VisaCommand &out, std::string &error) {
    if (words.empty()) {
        error = "visa needs a verb: list, info, query, write, read, stb, trigger, clear, idn";
        return false;
    }
    const Verb *verb = findVerb(words[0]);
    if (!verb) {
        error = "visa: unknown verb '" + words[0] + "'";
        return false;
    }
    const size_t wanted = (verb->resource ? 1 : 0) + (verb->text && !verb->optional ? 1 : 0);
    const size_t most = (verb->resource ? 1 : 0) + (verb->text ? 1 : 0);
    const size_t given = words.size() - 1;
    if (given < wanted || given > most) {
        error = std::string("visa ") + verb->name + " needs " +
                (verb->synopsis + std::strlen(verb->name) + 6);
        return false;
    }
    out.verb = verb->name;
    size_t next = 1;
    if (verb->resource) out.resource = words[next++];
    if (next < words.size()) out.text = words[next];
    return true;
}

int runVisaCommand(const VisaCommand &command, const Reporter &report,
                   std::optional<uint32_t> timeoutMs) {
    VisaRun run(command, report, timeoutMs);
    return run.run() ? 0 : 1;
}
