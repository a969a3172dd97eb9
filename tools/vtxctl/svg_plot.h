// A small SVG 1.1 writer for one kind of chart: one or two measured series
// against a common x axis, each on its own y axis (left and right), with
// ticks at round numbers, a legend, and optionally shaded x ranges.
#ifndef VTX_TOOLS_VTXCTL_SVG_PLOT_H
#define VTX_TOOLS_VTXCTL_SVG_PLOT_H

#include <string>
#include <vector>

struct PlotSeries {
    std::string label;  // legend text
    std::string color;  // an SVG colour, e.g. "#1f77b4"
    bool rightAxis = false;
    std::vector<double> values;  // one per x value
    // Drawn dashed with square markers (else solid with round ones), so that
    // two series that coincide both stay visible.
    bool dashed = false;
};

struct Plot {
    std::string title;
    std::string subtitle;
    // Axis labels without their unit; the unit ("V", "A") gets an SI prefix
    // (m, µ) when the ticks are small enough for one, e.g. "Measured current (mA)".
    std::string xLabel, xUnit;
    std::string leftLabel, leftUnit;
    std::string rightLabel, rightUnit;
    std::vector<double> x;
    std::vector<PlotSeries> series;
    // Points to shade (one flag per x value), with its legend text.
    std::vector<bool> shaded;
    std::string shadedLabel;
    // Set when the run ended before its last point: said in the title, and the
    // last point of each series is ringed.
    std::string stopNote;
};

// The chart as a standalone SVG 1.1 document. Text from outside (titles) is
// escaped; characters that XML cannot carry are replaced.
std::string renderSvg(const Plot &plot);

// Round tick values covering [low, high]: about `count` steps of 1, 2 or 5
// times a power of ten; the first tick is at or below low, the last at or above high.
std::vector<double> niceTicks(double low, double high, int count);

#endif
