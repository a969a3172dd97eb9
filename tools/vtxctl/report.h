// How vtxctl tells what happened: aligned text for a person by default, one
// JSON object per line with --json (written with nlohmann_json).
#ifndef VTX_TOOLS_VTXCTL_REPORT_H
#define VTX_TOOLS_VTXCTL_REPORT_H

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// One named value of a report: its text for a person and its JSON value.
struct Field {
    std::string key;
    std::string text;  // e.g. "12.346 V"
    nlohmann::json json;
};

Field numberField(const std::string &key, double value, int decimals, const char *unit);
// A reading: every digit the supply sent (the shortest text that reads back as
// the float), with at least `decimals` decimals.
Field floatField(const std::string &key, float value, int decimals, const char *unit);
Field textField(const std::string &key, const std::string &value);
Field integerField(const std::string &key, long value);

// `value` with `decimals` decimals, whatever the process locale.
std::string fixedDecimal(double value, int decimals);
// `value` with every digit it holds (shortest round trip, never an exponent)
// and at least `minDecimals` decimals: 12.3456 -> "12.3456", 5 -> "5.000".
std::string measuredText(float value, int minDecimals);
// The shortest text that reads back as `value` ("0.5", "12", "0.0005"), never
// an exponent, locale-free.
std::string plainNumber(double value);

// A JSON line; text that is not valid UTF-8 is replaced, never refused.
std::string jsonLine(const nlohmann::json &object);

class Reporter {
  public:
    // Everything but failures in text mode goes to `out`: standard error when
    // standard output carries CSV, so that nothing else reaches it.
    Reporter(bool json, bool quiet, std::FILE *out = stdout)
        : json_(json), quiet_(quiet), out_(out) {}
    bool json() const { return json_; }
    bool quiet() const { return quiet_; }

    // A successful step: `label` (left column for a person) and its values.
    // With -q only readings are printed, as bare values.
    void success(const std::string &command, const std::string &label,
                 const std::vector<Field> &fields, bool reading = false) const;
    // A failed step with the error record's message and what may explain it
    // (stderr for a person).
    void failure(const std::string &command, const std::string &label, const std::string &message,
                 const std::vector<std::string> &hints = {}) const;
    // A line for a person only (headings); nothing in JSON mode or with -q.
    void note(const std::string &line) const;
    // A row of `columns`, each right-aligned in its width, for a person; one
    // object with `fields` in JSON mode.
    void row(const std::string &command, const std::vector<std::string> &columns,
             const std::vector<int> &widths, const std::vector<Field> &fields) const;

  private:
    bool json_;
    bool quiet_;
    std::FILE *out_;
};

// A usage error: one line and the help hint on stderr, or one JSON object on
// stdout in JSON mode.
void reportUsageError(bool json, const std::string &error);

#endif
