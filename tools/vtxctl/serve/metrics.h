// The bench's readings and state in the OpenMetrics text format, for a
// floor's Prometheus to scrape.
#ifndef VTX_TOOLS_VTXCTL_SERVE_METRICS_H
#define VTX_TOOLS_VTXCTL_SERVE_METRICS_H

#include <string>

#include "tools/vtxctl/serve/bench_owner.h"

inline constexpr char kOpenMetricsType[] =
    "application/openmetrics-text; version=1.0.0; charset=utf-8";

std::string openMetrics(const BenchOwner &owner);

#endif
