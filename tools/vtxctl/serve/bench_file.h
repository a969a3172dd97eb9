// The bench file of `vtxctl serve`: the station's name and its supplies, each
// with its GPIB address, the road of its board, and the highest volts and
// amps that the server will ever set on it.
#ifndef VTX_TOOLS_VTXCTL_SERVE_BENCH_FILE_H
#define VTX_TOOLS_VTXCTL_SERVE_BENCH_FILE_H

#include <string>
#include <vector>

#include "tools/vtxctl/command_line.h"

struct BenchSupply {
    std::string name;   // the API's and the metrics' name of the supply
    std::string label;  // free text for people
    GpibAddress gpib;
    std::string road;  // the value for VTX_VISA_GPIB<board>; "" leaves the board as it is
    double maxVolts = 0;
    double maxAmps = 0;
    bool allowRaw = false;  // raw query and write bypass the limits
};

struct Bench {
    std::string station;
    std::vector<BenchSupply> supplies;
};

// Reads a bench from JSON text. On a refusal returns false with `error` set
// to one line that starts with the key path ("supplies[1].maxVolts: ...").
bool parseBench(const std::string &text, Bench &out, std::string &error);

// Reads the bench file at `path`; false with `error` set as parseBench does.
bool readBenchFile(const std::string &path, Bench &out, std::string &error);

// A starting bench file, as `vtxctl serve --print-bench` writes it.
std::string exampleBench();

#endif
