// Reading the bench file: every key is known, every value has its type and
// range, and each refusal names where in the file it was found.
#include "tools/vtxctl/serve/bench_file.h"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <tuple>

namespace {

using nlohmann::json;

constexpr int32_t kMaxBoard = 65535;
constexpr int32_t kMaxAddress = 30;
constexpr size_t kMaxNameLength = 64;

// A refusal: thrown inside the reader only, caught by parseBench.
struct Refusal {
    std::string where;
    std::string why;
};

[[noreturn]] void refuse(const std::string &where, const std::string &why) {
    throw Refusal{where, why};
}

void onlyKeys(const json &object, const std::string &where, const std::set<std::string> &known) {
    if (!object.is_object()) refuse(where, "must be an object");
    for (const auto &item : object.items())
        if (known.count(item.key()) == 0)
            refuse(where.empty() ? item.key() : where + "." + item.key(), "unknown key");
}

const json &required(const json &object, const std::string &key, const std::string &where) {
    if (!object.contains(key)) refuse(where.empty() ? key : where + "." + key, "missing");
    return object.at(key);
}

std::string text(const json &value, const std::string &where, bool mayBeEmpty) {
    if (!value.is_string()) refuse(where, "must be a string");
    std::string s = value.get<std::string>();
    if (!mayBeEmpty && s.empty()) refuse(where, "must not be empty");
    return s;
}

// Names end up in URLs, metric labels and the page: letters, digits, '-', '_', '.'.
std::string name(const json &value, const std::string &where) {
    std::string s = text(value, where, false);
    if (s.size() > kMaxNameLength) refuse(where, "longer than 64 characters");
    for (const char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            refuse(where, "may hold only letters, digits, '-', '_' and '.'");
    return s;
}

int32_t integer(const json &value, const std::string &where, int32_t high) {
    if (!value.is_number_integer()) refuse(where, "must be a whole number");
    const int64_t n = value.get<int64_t>();
    if (n < 0 || n > high) refuse(where, "must be from 0 to " + std::to_string(high));
    return static_cast<int32_t>(n);
}

double positive(const json &value, const std::string &where) {
    if (!value.is_number()) refuse(where, "must be a number");
    const double d = value.get<double>();
    if (!std::isfinite(d) || d <= 0) refuse(where, "must be a positive number");
    return d;
}

GpibAddress gpib(const json &value, const std::string &where) {
    onlyKeys(value, where, {"board", "primary", "secondary"});
    GpibAddress a;
    a.board = value.contains("board") ? integer(value.at("board"), where + ".board", kMaxBoard) : 0;
    a.primary = integer(required(value, "primary", where), where + ".primary", kMaxAddress);
    a.secondary = value.contains("secondary")
                      ? integer(value.at("secondary"), where + ".secondary", kMaxAddress)
                      : 0;
    return a;
}

BenchSupply supply(const json &value, const std::string &where) {
    onlyKeys(value, where, {"name", "label", "gpib", "road", "maxVolts", "maxAmps", "allowRaw"});
    BenchSupply s;
    s.name = name(required(value, "name", where), where + ".name");
    if (value.contains("label")) s.label = text(value.at("label"), where + ".label", true);
    s.gpib = gpib(required(value, "gpib", where), where + ".gpib");
    if (value.contains("road")) s.road = text(value.at("road"), where + ".road", false);
    s.maxVolts = positive(required(value, "maxVolts", where), where + ".maxVolts");
    s.maxAmps = positive(required(value, "maxAmps", where), where + ".maxAmps");
    if (value.contains("allowRaw")) {
        if (!value.at("allowRaw").is_boolean())
            refuse(where + ".allowRaw", "must be true or false");
        s.allowRaw = value.at("allowRaw").get<bool>();
    }
    return s;
}

// Names and addresses are unique; supplies on one board share its road.
void checkBench(const Bench &bench) {
    std::set<std::string> names;
    std::set<std::tuple<int32_t, int32_t, int32_t>> addresses;
    for (size_t i = 0; i < bench.supplies.size(); ++i) {
        const BenchSupply &s = bench.supplies[i];
        const std::string where = "supplies[" + std::to_string(i) + "]";
        if (!names.insert(s.name).second) refuse(where + ".name", "\"" + s.name + "\" is taken");
        if (!addresses.insert({s.gpib.board, s.gpib.primary, s.gpib.secondary}).second)
            refuse(where + ".gpib", "another supply has this address");
        for (size_t j = 0; j < i; ++j) {
            const BenchSupply &earlier = bench.supplies[j];
            if (earlier.gpib.board == s.gpib.board && !s.road.empty() && !earlier.road.empty() &&
                earlier.road != s.road)
                refuse(where + ".road", "board " + std::to_string(s.gpib.board) +
                                            " already has another road (supplies[" +
                                            std::to_string(j) + "])");
        }
    }
}

void read(const json &doc, Bench &out) {
    onlyKeys(doc, "", {"station", "supplies"});
    out.station = name(required(doc, "station", ""), "station");
    const json &list = required(doc, "supplies", "");
    if (!list.is_array()) refuse("supplies", "must be a list");
    if (list.empty()) refuse("supplies", "must name at least one supply");
    if (list.size() > 40) refuse("supplies", "more than the plug-in's 40 slots");
    for (size_t i = 0; i < list.size(); ++i)
        out.supplies.push_back(supply(list[i], "supplies[" + std::to_string(i) + "]"));
    checkBench(out);
}

}  // namespace

bool parseBench(const std::string &textIn, Bench &out, std::string &error) {
    json doc;
    try {
        doc = json::parse(textIn);
    } catch (const json::parse_error &e) {
        error = std::string("not JSON: ") + e.what();
        return false;
    }
    Bench bench;
    try {
        read(doc, bench);
    } catch (const Refusal &r) {
        error = (r.where.empty() ? std::string("the bench") : r.where) + ": " + r.why;
        return false;
    }
    out = bench;
    return true;
}

bool readBenchFile(const std::string &path, Bench &out, std::string &error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the bench file " + path;
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    if (!parseBench(all.str(), out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

std::string exampleBench() {
    return R"({
  "station": "bench-1",
  "supplies": [
    {
      "name": "dut-rail",
      "label": "DUT main rail",
      "gpib": {"board": 0, "primary": 5, "secondary": 0},
      "road": "127.0.0.1:1234",
      "maxVolts": 12.0,
      "maxAmps": 2.0
    },
    {
      "name": "aux",
      "label": "Auxiliary 5 V",
      "gpib": {"board": 0, "primary": 6},
      "maxVolts": 5.5,
      "maxAmps": 1.0,
      "allowRaw": true
    }
  ]
}
)";
}
