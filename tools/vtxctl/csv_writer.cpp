// The CSV writer.
#include "tools/vtxctl/csv_writer.h"

#include <cerrno>
#include <cstring>

std::string csvField(const std::string &value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string quoted = "\"";
    for (const char c : value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

CsvWriter::~CsvWriter() {
    if (file_ && file_ != stdout) std::fclose(file_);
}

bool CsvWriter::open(const std::string &path, std::string &error) {
    file_ = path == "-" ? stdout : std::fopen(path.c_str(), "w");
    if (!file_) error = "cannot write " + path + ": " + std::strerror(errno);
    return file_ != nullptr;
}

bool CsvWriter::row(const std::vector<std::string> &fields) {
    if (!file_ || failed_) return false;
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + csvField(fields[i]);
    line += "\r\n";
    failed_ = std::fputs(line.c_str(), file_) < 0 || std::fflush(file_) != 0;
    return !failed_;
}
