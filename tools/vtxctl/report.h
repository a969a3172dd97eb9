// How vtxctl tells what happened: aligned text for a person by default, one
// JSON object per line with --json.
#ifndef VTX_TOOLS_VTXCTL_REPORT_H
#define VTX_TOOLS_VTXCTL_REPORT_H

#include <string>
#include <vector>

// One named value of a report: its text for a person and its JSON form.
struct Field {
    std::string key;
    std::string text;  // e.g. "12.346 V"
    std::string json;  // an encoded JSON value, e.g. 12.346 or "on"
};

Field numberField(const std::string &key, double value, int decimals, const char *unit);
Field floatField(const std::string &key, float value, int decimals, const char *unit);
Field textField(const std::string &key, const std::string &value);
Field integerField(const std::string &key, long value);

// `value` as a JSON string literal, quotes included; control characters and
// bytes above 0x7F are escaped, so any reply makes a valid line.
std::string jsonString(const std::string &value);

// `value` with `decimals` decimals, whatever the process locale.
std::string fixedDecimal(double value, int decimals);

class Reporter {
  public:
    explicit Reporter(bool json) : json_(json) {}
    bool json() const { return json_; }

    // A successful step: `label` (left column for a person) and its values.
    void success(const std::string &command, const std::string &label,
                 const std::vector<Field> &fields) const;
    // A failed step with the error record's message (stderr for a person).
    void failure(const std::string &command, const std::string &label,
                 const std::string &message) const;
    // A line for a person only (headings); nothing in JSON mode.
    void note(const std::string &line) const;
    // A row of `columns`, each right-aligned in `width` characters, for a
    // person; one object with `fields` in JSON mode.
    void row(const std::string &command, const std::vector<std::string> &columns, int width,
             const std::vector<Field> &fields) const;

  private:
    bool json_;
};

#endif
