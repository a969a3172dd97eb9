// CSV output by RFC 4180: CRLF line ends; a field with a comma, a double
// quote, CR or LF is quoted, its quotes doubled.
#ifndef VTX_TOOLS_VTXCTL_CSV_WRITER_H
#define VTX_TOOLS_VTXCTL_CSV_WRITER_H

#include <cstdio>
#include <string>
#include <vector>

std::string csvField(const std::string &value);

class CsvWriter {
  public:
    CsvWriter() = default;
    ~CsvWriter();
    CsvWriter(const CsvWriter &) = delete;
    CsvWriter &operator=(const CsvWriter &) = delete;

    // Opens `path` ("-": standard output); false with `error` set.
    bool open(const std::string &path, std::string &error);
    bool isOpen() const { return file_ != nullptr; }
    bool toStdout() const { return file_ == stdout; }
    // Writes one record and flushes it, so that an interrupted run keeps
    // every row it wrote. False once a write failed.
    bool row(const std::vector<std::string> &fields);

  private:
    std::FILE *file_ = nullptr;
    bool failed_ = false;
};

#endif
