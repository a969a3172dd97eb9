// The SVG chart.
#include "tools/vtxctl/svg_plot.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "tools/vtxctl/report.h"

namespace {

constexpr double kWidth = 860, kHeight = 520;
constexpr double kLeft = 80, kRight = 80, kTop = 96, kBottom = 62;
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kPlotHeight = kHeight - kTop - kBottom;
constexpr int kTickCount = 6;

// Text safe inside an XML element or attribute: markup escaped, and every
// byte outside printable ASCII replaced, so any instrument reply gives a
// well-formed document.
std::string xmlText(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xB5) {
            out += "&#181;";  // the micro sign of the axis prefixes
            ++i;
            continue;
        }
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
                break;
        }
    }
    return out;
}

std::string num(double value) {
    return fixedDecimal(value, 1);
}

// Decimals that show every tick of `step` exactly.
int tickDecimals(double step) {
    int decimals = 0;
    while (decimals < 6 && std::fabs(step * std::pow(10, decimals) -
                                     std::round(step * std::pow(10, decimals))) > 1e-6)
        ++decimals;
    return decimals;
}

// The prefix that fits the ticks: none from 1 up, milli below 1, micro below 1 m.
struct Prefix {
    double factor = 1;
    const char *symbol = "";
};

Prefix prefixFor(const std::vector<double> &ticks, const std::string &unit) {
    double largest = 0;
    for (const double t : ticks) largest = std::max(largest, std::fabs(t));
    if (unit.empty() || largest >= 1 || largest == 0) return {};
    if (largest >= 1e-3) return {1e3, "m"};
    return {1e6, "\u00b5"};
}

// "Measured current (mA)"; the label alone without a unit.
std::string axisLabel(const std::string &label, const std::string &unit, const Prefix &prefix) {
    return unit.empty() ? label : label + " (" + prefix.symbol + unit + ")";
}

struct Scale {
    std::vector<double> ticks;
    double low, high;
    double pixelLow, pixelHigh;  // pixels of low and high
    double at(double v) const {
        return high == low ? pixelLow
                           : pixelLow + (v - low) / (high - low) * (pixelHigh - pixelLow);
    }
};

// `headroom` keeps the highest point off the frame.
Scale makeScale(std::vector<double> values, double pixelLow, double pixelHigh, double headroom) {
    double low = 0, high = 0;
    if (!values.empty()) {
        low = std::min(0.0, *std::min_element(values.begin(), values.end()));
        high = *std::max_element(values.begin(), values.end());
        high += (high - low) * headroom;
    }
    Scale s{niceTicks(low, high, kTickCount), 0, 0, pixelLow, pixelHigh};
    s.low = s.ticks.front();
    s.high = s.ticks.back();
    return s;
}

std::string line(double x1, double y1, double x2, double y2, const std::string &style) {
    return "<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" +
           num(y2) + "\" " + style + "/>\n";
}

std::string text(double x, double y, const std::string &anchor, const std::string &body,
                 const std::string &extra = "") {
    return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + anchor + "\"" +
           (extra.empty() ? "" : " " + extra) + ">" + xmlText(body) + "</text>\n";
}

std::string xAxis(const Scale &xs, const std::string &label, const std::string &unit) {
    const double base = kTop + kPlotHeight;
    std::string out = line(kLeft, base, kLeft + kPlotWidth, base, "stroke=\"#333\"");
    const Prefix prefix = prefixFor(xs.ticks, unit);
    const int decimals =
        tickDecimals((xs.ticks.size() > 1 ? xs.ticks[1] - xs.ticks[0] : 1) * prefix.factor);
    for (const double t : xs.ticks) {
        out += line(xs.at(t), base, xs.at(t), base + 5, "stroke=\"#333\"");
        out += text(xs.at(t), base + 19, "middle", fixedDecimal(t * prefix.factor, decimals));
    }
    return out + text(kLeft + kPlotWidth / 2, kHeight - 16, "middle",
                      axisLabel(label, unit, prefix), "font-size=\"14\"");
}

// A y axis on the left (with the grid) or on the right, in its series' colour.
std::string yAxis(const Scale &ys, const std::string &label, const std::string &unit,
                  const std::string &color, bool right) {
    const double x = right ? kLeft + kPlotWidth : kLeft;
    const double tick = right ? 5 : -5;
    std::string out = line(x, kTop, x, kTop + kPlotHeight, "stroke=\"" + color + "\"");
    const Prefix prefix = prefixFor(ys.ticks, unit);
    const int decimals =
        tickDecimals((ys.ticks.size() > 1 ? ys.ticks[1] - ys.ticks[0] : 1) * prefix.factor);
    for (const double t : ys.ticks) {
        const double y = ys.at(t);
        if (!right) out += line(kLeft, y, kLeft + kPlotWidth, y, "stroke=\"#e4e4e4\"");
        out += line(x, y, x + tick, y, "stroke=\"" + color + "\"");
        out += text(x + tick * 1.6, y + 4, right ? "start" : "end",
                    fixedDecimal(t * prefix.factor, decimals), "fill=\"" + color + "\"");
    }
    const double labelX = right ? kWidth - 18 : 22;
    const std::string rotate = "transform=\"rotate(" + std::string(right ? "90 " : "-90 ") +
                               num(labelX) + " " + num(kTop + kPlotHeight / 2) + ")\"";
    return out + text(labelX, kTop + kPlotHeight / 2, "middle", axisLabel(label, unit, prefix),
                      "font-size=\"14\" fill=\"" + color + "\" " + rotate);
}

// Bands behind the runs of points flagged in plot.shaded, reaching half way
// to their neighbours: one rectangle a run, so that no seam shows between
// the steps of a run.
std::string shading(const Plot &plot, const Scale &xs) {
    std::string out;
    const size_t n = std::min(plot.x.size(), plot.shaded.size());
    const auto edge = [&](size_t from, size_t to) {  // half way from point `from` to `to`
        return to < n ? (xs.at(plot.x[from]) + xs.at(plot.x[to])) / 2 : xs.at(plot.x[from]);
    };
    for (size_t i = 0; i < n; ++i) {
        if (!plot.shaded[i]) continue;
        size_t last = i;
        while (last + 1 < n && plot.shaded[last + 1]) ++last;
        const double a = i > 0 ? edge(i, i - 1) : xs.at(plot.x[i]);
        const double b = edge(last, last + 1);
        out += "<rect x=\"" + num(std::min(a, b)) + "\" y=\"" + num(kTop) + "\" width=\"" +
               num(std::fabs(b - a)) + "\" height=\"" + num(kPlotHeight) +
               "\" fill=\"#fbe3c8\"/>\n";
        i = last;
    }
    return out;
}

std::string marker(double x, double y, bool square) {
    if (!square) return "<circle cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"3.5\"/>\n";
    return "<rect x=\"" + num(x - 3) + "\" y=\"" + num(y - 3) + "\" width=\"6\" height=\"6\"/>\n";
}

std::string lineStyle(const PlotSeries &s) {
    return "stroke=\"" + s.color + "\" stroke-width=\"2\"" +
           (s.dashed ? " stroke-dasharray=\"7,5\"" : "");
}

// An XML name for the series' group: "series-" and the label's letters and
// digits, every other run of characters one '-' (an id may hold no space).
std::string seriesId(const std::string &label) {
    std::string id = "series-";
    for (const char c : label) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            id += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (id.back() != '-')
            id += '-';
    }
    if (id.back() == '-') id.pop_back();
    return id;
}

std::string seriesPath(const Plot &plot, const PlotSeries &s, const Scale &xs, const Scale &ys) {
    std::string points, markers;
    const size_t n = std::min(plot.x.size(), s.values.size());
    for (size_t i = 0; i < n; ++i) {
        const double px = xs.at(plot.x[i]), py = ys.at(s.values[i]);
        points += (i ? " " : "") + num(px) + "," + num(py);
        markers += marker(px, py, s.dashed);
    }
    return "<g class=\"series\" id=\"" + seriesId(s.label) + "\" fill=\"" + s.color + "\">\n" +
           "<polyline points=\"" + points + "\" fill=\"none\" " + lineStyle(s) + "/>\n" + markers +
           "</g>\n";
}

// A ring around the last point of each series, where the run stopped.
std::string stopMarks(const Plot &plot, const Scale &xs, const Scale &ls, const Scale &rs) {
    std::string out = "<g class=\"stopped\" fill=\"none\" stroke=\"#c00000\" stroke-width=\"2\">\n";
    for (const PlotSeries &s : plot.series) {
        const size_t n = std::min(plot.x.size(), s.values.size());
        if (n == 0) continue;
        const double px = xs.at(plot.x[n - 1]), py = (s.rightAxis ? rs : ls).at(s.values[n - 1]);
        out += "<circle cx=\"" + num(px) + "\" cy=\"" + num(py) + "\" r=\"9\"/>\n";
    }
    return out + "</g>\n";
}

// One row of entries between the subtitle and the plot.
std::string legend(const Plot &plot) {
    std::string out = "<g class=\"legend\">\n";
    const double y = kTop - 18;
    double x = kLeft;
    for (const PlotSeries &s : plot.series) {
        out += line(x, y - 4, x + 28, y - 4, lineStyle(s));
        out += "<g fill=\"" + s.color + "\">" + marker(x + 14, y - 4, s.dashed) + "</g>\n";
        out += text(x + 36, y, "start", s.label);
        x += 200;
    }
    if (!plot.shadedLabel.empty()) {
        out += "<rect x=\"" + num(x) + "\" y=\"" + num(y - 11) +
               "\" width=\"28\" height=\"13\" fill=\"#fbe3c8\"/>\n";
        out += text(x + 36, y, "start", plot.shadedLabel);
    }
    return out + "</g>\n";
}

}  // namespace

std::vector<double> niceTicks(double low, double high, int count) {
    if (!(high > low)) high = low + 1;
    const double rough = (high - low) / count;
    const double magnitude = std::pow(10, std::floor(std::log10(rough)));
    double step = magnitude * 10;
    for (const double m : {1.0, 2.0, 2.5, 5.0})
        if (rough <= m * magnitude * (1 + 1e-9)) {
            step = m * magnitude;
            break;
        }
    std::vector<double> ticks;
    const double first = std::floor(low / step + 1e-9) * step;
    // A dozen steps at most, bounded with a tolerance: the real-valued count is safe.
    for (double t = first; t <= high + step * 0.999; t += step)  // NOLINT(cert-flp30-c)
        ticks.push_back(std::fabs(t) < step * 1e-9 ? 0 : t);
    if (ticks.size() < 2) ticks.push_back(first + step);
    return ticks;
}

std::string renderSvg(const Plot &plot) {
    const Scale xs = makeScale(plot.x, kLeft, kLeft + kPlotWidth, 0);
    std::vector<double> left, right;
    for (const PlotSeries &s : plot.series)
        (s.rightAxis ? right : left)
            .insert((s.rightAxis ? right : left).end(), s.values.begin(), s.values.end());
    const Scale ls = makeScale(left, kTop + kPlotHeight, kTop, 0.05);
    const Scale rs = makeScale(right, kTop + kPlotHeight, kTop, 0.05);
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
        num(kWidth) + "\" height=\"" + num(kHeight) + "\" viewBox=\"0 0 " + num(kWidth) + " " +
        num(kHeight) + "\" font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"12\">\n";
    const std::string title =
        plot.stopNote.empty() ? plot.title : plot.title + " (" + plot.stopNote + ")";
    svg += "<title>" + xmlText(title) + "</title>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    svg += text(kWidth / 2, 28, "middle", title, "font-size=\"17\" font-weight=\"bold\"");
    svg += text(kWidth / 2, 50, "middle", plot.subtitle, "font-size=\"12\" fill=\"#555\"");
    svg += shading(plot, xs);
    svg += xAxis(xs, plot.xLabel, plot.xUnit);
    const std::string leftColor = plot.series.empty() ? "#333" : plot.series[0].color;
    svg += yAxis(ls, plot.leftLabel, plot.leftUnit, leftColor, false);
    if (!right.empty())
        svg += yAxis(rs, plot.rightLabel, plot.rightUnit,
                     plot.series.size() > 1 ? plot.series[1].color : "#333", true);
    svg += "<rect x=\"" + num(kLeft) + "\" y=\"" + num(kTop) + "\" width=\"" + num(kPlotWidth) +
           "\" height=\"" + num(kPlotHeight) + "\" fill=\"none\" stroke=\"#333\"/>\n";
    for (const PlotSeries &s : plot.series) svg += seriesPath(plot, s, xs, s.rightAxis ? rs : ls);
    if (!plot.stopNote.empty()) svg += stopMarks(plot, xs, ls, rs);
    svg += legend(plot);
    return svg + "</svg>\n";
}
