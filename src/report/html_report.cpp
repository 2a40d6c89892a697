/*
 * Turns the displays of a show log into one HTML page with its style, SVG charts and tables
 * inline. gatherFigures comes first: it streams the displays through a pass, once for a short show
 * and a second time for a long one, and leaves totals, histogram, chart data and table rows in
 * ShowFigures. renderHtmlReport then hands these figures to a Page, whose section methods append
 * to one shared string in page order. Both steps must get the same options, because barLimit
 * decides in each of them whether single displays or buckets carry the timeline.
 */
#include "report/html_report.h"

#include "platform/decimal_text.h"
#include "report/show_stats.h"
#include "report/text_format.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace report {

namespace {

// The class names here are the ones the code below writes, so a rename has to be made in both
// places. The paired rect and span rules give a chart shape and its legend swatch the same colour.
// For the marks cell, tr.late, tr.paused and tr.forced weigh the same, so the later rule wins: a
// row that is late and forced gets the forced colour, the same precedence category() gives the
// bars.
const char *const pageStyle = R"(
body{font:14px/1.4 "DejaVu Sans",Verdana,sans-serif;margin:24px;color:#222;background:#fff}
h1{font-size:22px;margin:0 0 12px}
h1 .name{font-weight:normal;color:#555}
h2{font-size:17px;margin:28px 0 8px;border-bottom:1px solid #ddd}
.unfinished{background:#fff3cd;border:1px solid #e0b000;padding:8px 12px}
table.facts th{text-align:left;font-weight:normal;color:#555;padding:1px 16px 1px 0}
table.facts td{font-weight:bold}
svg.chart{width:100%;max-width:1100px;height:auto;display:block}
svg text{font:11px "DejaVu Sans",Verdana,sans-serif;fill:#444}
svg text.row{text-anchor:end;font-size:10px}
svg text.count{font-size:10px;fill:#1d6b62}
svg .grid{stroke:#e4e4e4;stroke-width:1}
svg .axis{stroke:#888;stroke-width:1}
g.bars rect,g.buckets rect,g.marks rect,g.bins rect{shape-rendering:crispEdges}
rect.ontime,span.ontime{fill:#3b74c4;background:#3b74c4}
rect.late,span.late{fill:#d7301f;background:#d7301f}
rect.paused,span.paused{fill:#e69f00;background:#e69f00}
rect.forced,span.forced{fill:#7b3fb0;background:#7b3fb0}
rect.range,span.range{fill:#a9c3e8;background:#a9c3e8}
rect.median{fill:#3b74c4}
rect.hbar{fill:#2a9d8f}
rect.outlier{fill:#9aa5a4}
path.planned{stroke:#111;stroke-width:1.5;fill:none}
span.planned{border-top:2px solid #111;height:0;margin-top:6px}
path.cut,span.cut{fill:#111}
line.zero{stroke:#111;stroke-dasharray:3 2}
ul.legend{list-style:none;padding:0;margin:6px 0;display:flex;flex-wrap:wrap;gap:6px 18px}
ul.legend li{display:flex;align-items:flex-start}
ul.legend span{display:inline-block;width:14px;height:12px;margin:3px 6px 0 0}
p.note{color:#555;margin:4px 0}
table.records{border-collapse:collapse;font-size:13px}
table.records th,table.records td{padding:2px 8px;border-bottom:1px solid #eee;text-align:right}
table.records th{background:#f4f4f4;position:sticky;top:0}
table.records th.f,table.records th.m{text-align:left}
table.records td.f{text-align:left;word-break:break-all;max-width:480px}
table.records td.m{text-align:left}
table.records tr.late td.m{color:#d7301f}
table.records tr.paused td.m{color:#b07800}
table.records tr.forced td.m{color:#7b3fb0}
table.records tr.init td{color:#777;font-style:italic}
table.records tr.gap td{text-align:center;color:#777;background:#fafafa}
)";

// Units of the SVG viewBox, shared by both charts. The 72 units left of the plot hold the row
// labels, which end 6 units before it, and the plot itself is 1018 units wide.
const double chartWidth = 1100;
const double plotLeft = 72;
const double plotRight = 1090;
const double plotWidth = plotRight - plotLeft;

std::string num(double v) { return svgNumber(v); }

std::string count(size_t n) { return std::to_string(n); }

// Step of about five ticks from zero to top, top rounded up to a whole step.
long long tickStep(long long top) { return niceCeil(static_cast<double>(top) / 5.0); }

// The unit follows the step, so that one axis does not mix units: with a step of 500 the tick at
// 1000 reads "1000 ms", with a step of 1000 it reads "1 s".
std::string msLabel(long long ms, long long step) {
  if (step >= 1000 && ms % 1000 == 0)
    return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

// Picks the one colour class of a bar. The order of the tests is the precedence the note under the
// chart promises, so the two must change together.
const char *category(const showlog::Record &r) {
  if (r.forced())
    return "forced";
  if (r.wasPaused())
    return "paused";
  if (r.late())
    return "late";
  return "ontime";
}

// Unlike category() this keeps all kinds that apply, as in "late paused". recordsSection uses the
// result both as the text of the marks cell and as the class attribute of the row, so the words
// must stay valid class names, separated by spaces.
std::string marks(const showlog::Record &r) {
  std::string m;
  auto add = [&m](const char *word) {
    if (!m.empty())
      m += ' ';
    m += word;
  };
  if (r.late())
    add("late");
  if (r.wasPaused())
    add("paused");
  if (r.forced())
    add("forced");
  return m;
}

// Text of a bar's tooltip. The index counts from zero and is shown from one, matching the # column
// of the table. A late record has a negative sleep, so its sign is turned: a sleep of -35 reads
// "late by 35 ms". The file name is escaped here, so the caller inserts the result as it is.
std::string recordTitle(size_t index, const showlog::Record &r) {
  std::string t = "#" + std::to_string(index + 1) + " " + htmlText(r.file) + ": " +
                  std::to_string(r.showtime) + " ms, planned " + std::to_string(r.planned) + " ms";
  if (r.late())
    t += ", late by " + std::to_string(-r.sleep) + " ms";
  if (r.wasPaused())
    t += ", paused " + std::to_string(r.paused) + " ms";
  if (r.forced())
    t += ", forced";
  return t;
}

// Builds the page for one log. It keeps references to the log and the figures, so both must
// outlive it, while name, options and facts are its own copies.
class Page {
public:
  Page(const showlog::ShowLog &log, const ShowFigures &figures, const std::string &logName,
       const HtmlOptions &options)
      : log_(log), fig_(figures), name_(logName), options_(options), facts_(figures.facts) {}

  // Appends to out_ without clearing it first, so a Page is meant to be rendered once. The tempo
  // section appears just for logs with link data; the timeline, histogram and records sections
  // also cover an empty log.
  std::string render() {
    out_ += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n";
    out_ += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n";
    out_ += "<title>Show report: " + htmlText(name_) + "</title>\n";
    out_ += std::string("<style>") + pageStyle + "</style>\n</head>\n<body>\n";
    out_ += "<h1>Show report <span class=\"name\">" + htmlText(name_) + "</span></h1>\n";
    if (!log_.finished)
      unfinishedNote();
    factsSection();
    timelineSection();
    histogramSection();
    if (log_.link.present)
      tempoSection();
    recordsSection();
    out_ += "</body>\n</html>\n";
    return out_;
  }

private:
  // Tells the reader that the totals below stop where the log stops. The picture still on screen
  // at that point has no record, so it is named here.
  void unfinishedNote() {
    out_ += "<p class=\"unfinished\" id=\"unfinished\">The log is unfinished: it stops at line " +
            std::to_string(log_.stopLine) + " (" + htmlText(log_.stopReason) +
            "). This report shows the " + count(facts_.displays) + " displays it holds.";
    if (log_.hasPending)
      out_ += " The picture on screen when it stops, " + htmlText(log_.pendingFile) +
              ", has no record.";
    out_ += "</p>\n";
  }

  void factsSection() {
    out_ += "<section id=\"facts\">\n<h2>Facts</h2>\n<table class=\"facts\">\n";
    for (const auto &line : factLines(log_, facts_))
      out_ +=
          "<tr><th>" + htmlText(line.first) + "</th><td>" + htmlText(line.second) + "</td></tr>\n";
    out_ += "</table>\n</section>\n";
  }

  // Left edge of a display's slot on the time axis, counted from zero; passing first + count gives
  // the right edge of a run. With 4 displays x(1) is 72 + 1018 / 4 = 326.5 and x(4) is plotRight.
  // It divides by the number of displays, so call it after the check for an empty log.
  double x(size_t display) const {
    return plotLeft +
           plotWidth * static_cast<double>(display) / static_cast<double>(facts_.displays);
  }

  void timelineSection() {
    const std::vector<showlog::Record> &d = fig_.displays;
    const size_t n = facts_.displays;
    out_ += "<section id=\"timeline\">\n<h2>Timeline</h2>\n";
    if (n == 0) {
      out_ += "<p class=\"note\">The log holds no display.</p>\n</section>\n";
      return;
    }
    // Must be the same test as in gatherFigures: above barLimit the displays have been dropped and
    // the buckets filled, otherwise the other way round. The first bucket is read below without a
    // check on that ground.
    bool buckets = n > options_.barLimit;
    const std::vector<Bucket> &bucketList = fig_.buckets;

    // A single long pause would flatten every other bar, so the scale follows the bulk of
    // the show and the few taller bars are cut at the top and marked.
    long long highest = std::max(fig_.highest, 1LL);
    long long p99 = fig_.heightP99;
    // Cutting needs at least 20 displays and a highest value above three times the 99th
    // percentile. With a percentile of 4000 ms and one pause of 60000 ms, the scale is made for
    // 4000 + 1000 = 5000 ms instead of 60000.
    bool cutting = n >= 20 && p99 > 0 && highest > 3 * p99;
    long long wanted = cutting ? p99 + p99 / 4 : highest;
    long long step = tickStep(wanted);
    // Rounds up to a whole number of steps so that the highest grid line is the top of the plot:
    // 4300 with a step of 1000 gives 5299 / 1000 = 5 steps, so 5000. As highest is at least 1, top
    // does not become zero, which the scaling below divides by.
    long long top = (wanted + step - 1) / step * step;

    // Vertical layout in viewBox units, growing downwards: bars from 18 to 258, then three mark
    // rows starting at 266, 278 and 290, then the display axis at 304. A fourth mark row would
    // need axisY moved as well.
    const double plotTop = 18, plotBottom = 258, rowsTop = 266, rowStep = 12, rowHeight = 8;
    const double axisY = rowsTop + 3 * rowStep + 2;
    const double height = axisY + 34;
    // Clamps to the range from 0 to top before scaling, so a value that is cut ends exactly at the
    // top of the plot and a negative one lies on the base line.
    auto y = [&](long long v) {
      double c = static_cast<double>(std::min(std::max(v, 0LL), top));
      return plotBottom - (plotBottom - plotTop) * c / static_cast<double>(top);
    };

    if (buckets)
      out_ += "<p class=\"note\">" + count(n) + " displays in " + count(bucketList.size()) +
              " bars of " + count(bucketList[0].count) +
              ": each bar shows the median show time of its displays (dark), the range "
              "from the shortest to the longest (light) and the median planned time "
              "(line).</p>\n";
    out_ += "<svg class=\"chart\" id=\"timeline-chart\" viewBox=\"0 0 " + num(chartWidth) + " " +
            num(height) + "\" width=\"" + num(chartWidth) + "\" height=\"" + num(height) +
            "\" role=\"img\" aria-label=\"show time of every display\">\n";
    for (long long t = 0; t <= top; t += step)
      out_ += "<line class=\"grid\" x1=\"" + num(plotLeft) + "\" x2=\"" + num(plotRight) +
              "\" y1=\"" + num(y(t)) + "\" y2=\"" + num(y(t)) + "\"/><text class=\"row\" x=\"" +
              num(plotLeft - 6) + "\" y=\"" + num(y(t) + 4) + "\">" + msLabel(t, step) +
              "</text>\n";

    std::string planned;
    std::string cuts;
    double lastPlannedY = -1, lastPlannedX = -1;
    // Adds one horizontal piece of the planned line. If it begins where the last one ended and at
    // the same height, the last H is replaced instead of starting anew: "M72 100H82" followed by a
    // piece from 82 to 92 becomes "M72 100H92". This keeps the path short for long runs of equal
    // planned times, and relies on the pieces coming from left to right.
    auto plannedSegment = [&](double x0, double x1, double py) {
      // The start value of -1 for lastPlannedY cannot match, since y() stays between plotTop and
      // plotBottom; so the first piece takes the other branch and there is an H to find here.
      if (py == lastPlannedY && std::fabs(x0 - lastPlannedX) < 0.01) {
        size_t h = planned.rfind('H');
        planned.erase(h);
      } else {
        planned += "M" + num(x0) + " " + num(py);
      }
      planned += "H" + num(x1);
      lastPlannedY = py;
      lastPlannedX = x1;
    };
    // A small triangle, 6 wide and 7 high, whose base sits 2 units above the plot. The marks
    // gather in one string, and its being non-empty later decides whether the path and its legend
    // entry are written.
    auto cutMark = [&](double cx) {
      cuts += "M" + num(cx - 3) + " " + num(plotTop - 2) + "l3 -7l3 7z";
    };

    if (!buckets) {
      out_ += "<g class=\"bars\">\n";
      double slot = plotWidth / static_cast<double>(d.size());
      // Wide slots leave a gap between bars and cap the bar at 40 units; slots of 3 units or less
      // are filled entirely. With 10 displays the slot is 101.8 and the bar 40 wide, with 500 the
      // slot is about 2.04 and so is the bar.
      double w = slot > 3 ? std::min(slot * 0.8, 40.0) : slot;
      for (size_t i = 0; i < d.size(); ++i) {
        const showlog::Record &r = d[i];
        double left = x(i) + (slot - w) / 2;
        double by = y(r.showtime);
        out_ += "<rect class=\"" + std::string(category(r)) + "\" x=\"" + num(left) + "\" y=\"" +
                num(by) + "\" width=\"" + num(w) + "\" height=\"" + num(plotBottom - by) +
                "\"><title>" + recordTitle(i, r) + "</title></rect>\n";
        plannedSegment(left, left + w, y(r.planned));
        // The planned time counts too, because its line is clamped to the top just like the bar.
        if (r.showtime > top || r.planned > top)
          cutMark(x(i) + slot / 2);
      }
      out_ += "</g>\n";
    } else {
      out_ += "<g class=\"buckets\">\n";
      for (const Bucket &b : bucketList) {
        // The right edge is computed as the left edge of the next bucket, so neighbours meet
        // without a gap and plannedSegment can join their lines.
        double x0 = x(b.first), x1 = x(b.first + b.count);
        double ymax = y(b.maxShow), ymin = y(b.minShow), ymed = y(b.medianShow);
        out_ +=
            "<g><title>displays " + std::to_string(b.first + 1) + "\u2013" +
            std::to_string(b.first + b.count) + ": min " + std::to_string(b.minShow) +
            " ms, median " + std::to_string(b.medianShow) + " ms, max " +
            std::to_string(b.maxShow) + " ms, median planned " + std::to_string(b.medianPlanned) +
            " ms; " + count(b.late) + " late, " + count(b.paused) + " paused, " + count(b.forced) +
            " forced</title><rect class=\"range\" x=\"" + num(x0) + "\" y=\"" + num(ymax) +
            "\" width=\"" + num(x1 - x0) + "\" height=\"" + num(ymin - ymax) +
            "\"/><rect class=\"median\" x=\"" + num(x0) + "\" y=\"" + num(ymed) + "\" width=\"" +
            num(x1 - x0) + "\" height=\"" + num(plotBottom - ymed) + "\"/></g>\n";
        plannedSegment(x0, x1, y(b.medianPlanned));
        if (b.maxShow > top || b.medianPlanned > top)
          cutMark((x0 + x1) / 2);
      }
      out_ += "</g>\n";
    }
    out_ += "<path class=\"planned\" d=\"" + planned + "\"/>\n";
    if (!cuts.empty())
      out_ += "<path class=\"cut\" d=\"" + cuts + "\"/>\n";
    out_ += "<line class=\"axis\" x1=\"" + num(plotLeft) + "\" x2=\"" + num(plotRight) +
            "\" y1=\"" + num(plotBottom) + "\" y2=\"" + num(plotBottom) + "\"/>\n";

    // One row per kind, so that a display that is late and paused shows both.
    const char *kinds[] = {"late", "paused", "forced"};
    out_ += "<g class=\"marks\">\n";
    // The index k selects the label and class from kinds and, further down, the matching test or
    // bucket count, so the three orders must agree.
    for (int k = 0; k < 3; ++k) {
      double rowY = rowsTop + k * rowStep;
      out_ += "<text class=\"row\" x=\"" + num(plotLeft - 6) + "\" y=\"" + num(rowY + 8) + "\">" +
              kinds[k] + "</text>\n";
      if (!buckets) {
        double slot = plotWidth / static_cast<double>(d.size());
        for (size_t i = 0; i < d.size(); ++i) {
          const showlog::Record &r = d[i];
          bool on = k == 0 ? r.late() : k == 1 ? r.wasPaused() : r.forced();
          // The mark starts at the slot's left edge and is at least 1 unit wide, so it stays
          // visible when more than 1018 displays make the slots narrower than that.
          if (on)
            out_ += "<rect class=\"" + std::string(kinds[k]) + "\" x=\"" + num(x(i)) + "\" y=\"" +
                    num(rowY) + "\" width=\"" + num(std::max(slot, 1.0)) + "\" height=\"" +
                    num(rowHeight) + "\"/>\n";
        }
      } else {
        for (const Bucket &b : bucketList) {
          size_t marked = k == 0 ? b.late : k == 1 ? b.paused : b.forced;
          // Skipped because the minimum height below would otherwise draw a mark for a bucket that
          // has none.
          if (!marked)
            continue;
          // The mark's height is the share of its bar's displays.
          double h =
              std::max(1.0, rowHeight * static_cast<double>(marked) / static_cast<double>(b.count));
          double x0 = x(b.first), x1 = x(b.first + b.count);
          // The mark grows up from the bottom of its row: 10 marked of 40 displays give 8 * 10 /
          // 40 = 2 units, while 3 of 40 give 0.6, which is raised to 1.
          out_ += "<rect class=\"" + std::string(kinds[k]) + "\" x=\"" + num(x0) + "\" y=\"" +
                  num(rowY + rowHeight - h) + "\" width=\"" + num(std::max(x1 - x0, 1.0)) +
                  "\" height=\"" + num(h) + "\"/>\n";
        }
      }
    }
    out_ += "</g>\n";

    long long xStep = niceCeil(static_cast<double>(n) / 10.0);
    // The first display is labelled in any case, then the multiples of the step. The test for t >
    // 1 keeps a step of 1 from listing it twice; a step of 10 for 95 displays gives 1, 10, 20 and
    // so on up to 90.
    std::vector<size_t> ticks{1};
    for (size_t t = static_cast<size_t>(xStep); t <= n; t += static_cast<size_t>(xStep))
      if (t > 1)
        ticks.push_back(t);
    for (size_t t : ticks) {
      double tx = (x(t - 1) + x(t)) / 2;
      // A centred number this close to the right edge could run past the chart, so it ends at the
      // tick instead.
      const char *anchor = tx > plotRight - 16 ? "end" : "middle";
      out_ += "<line class=\"axis\" x1=\"" + num(tx) + "\" x2=\"" + num(tx) + "\" y1=\"" +
              num(axisY) + "\" y2=\"" + num(axisY + 4) + "\"/><text x=\"" + num(tx) + "\" y=\"" +
              num(axisY + 16) + "\" text-anchor=\"" + anchor + "\">" + std::to_string(t) +
              "</text>\n";
    }
    out_ += "<text x=\"" + num(plotRight) + "\" y=\"" + num(axisY + 30) +
            "\" text-anchor=\"end\">display</text>\n</svg>\n";

    out_ += "<ul class=\"legend\">\n";
    if (!buckets) {
      out_ += "<li><span class=\"ontime\"></span>show time, on time</li>\n"
              "<li><span class=\"late\"></span>late (sleep &lt; 0)</li>\n"
              "<li><span class=\"paused\"></span>paused</li>\n"
              "<li><span class=\"forced\"></span>forced (nextPic &gt; 0)</li>\n"
              "<li><span class=\"planned\"></span>planned time</li>\n";
    } else {
      out_ += "<li><span class=\"ontime\"></span>median show time</li>\n"
              "<li><span class=\"range\"></span>shortest to longest</li>\n"
              "<li><span class=\"planned\"></span>median planned time</li>\n"
              "<li><span class=\"late\"></span>late (sleep &lt; 0)</li>\n"
              "<li><span class=\"paused\"></span>paused</li>\n"
              "<li><span class=\"forced\"></span>forced (nextPic &gt; 0)</li>\n";
    }
    if (!cuts.empty())
      out_ += "<li><span class=\"cut\"></span>taller than the chart (" + msLabel(top, step) +
              "), cut at the top</li>\n";
    out_ += "</ul>\n";
    if (!buckets)
      out_ += "<p class=\"note\">A bar takes the colour of the first that applies: forced, "
              "paused, late. The rows below the bars mark each kind on its own.</p>\n";
    else
      out_ += "<p class=\"note\">The rows below the bars mark the share of late, paused and "
              "forced displays in each bar.</p>\n";
    out_ += "</section>\n";
  }

  // Draws the bins that gatherFigures counted from showtime minus planned, plus one grey bin at
  // either end for the values outside their range.
  void histogramSection() {
    out_ += "<section id=\"histogram\">\n<h2>Real minus planned time</h2>\n";
    if (facts_.displays == 0) {
      out_ += "<p class=\"note\">The log holds no display.</p>\n</section>\n";
      return;
    }
    const Histogram &h = fig_.histogram;
    struct Bin {
      size_t n;
      std::string label;
      std::string title;
      bool outlier;
    };
    std::vector<Bin> bins;
    // First value past the regular bins: lo -20 with 5 bins of 10 ms gives 30. The bins therefore
    // cover -20 to 29, and the over bin starts at 30.
    long long end = h.lo + static_cast<long long>(h.counts.size()) * h.width;
    if (h.under)
      bins.push_back({h.under, "< " + std::to_string(h.lo),
                      std::to_string(h.minValue) + " to " + std::to_string(h.lo - 1), true});
    for (size_t k = 0; k < h.counts.size(); ++k) {
      long long a = h.lo + static_cast<long long>(k) * h.width;
      // Times are whole milliseconds, so a bin's last value is one below the next bin's start, as
      // in "-20 to -11"; with a width of 1 a single number is enough.
      std::string range = h.width == 1
                              ? std::to_string(a)
                              : std::to_string(a) + " to " + std::to_string(a + h.width - 1);
      bins.push_back({h.counts[k], std::to_string(a), range, false});
    }
    if (h.over)
      bins.push_back({h.over, "\u2265 " + std::to_string(end),
                      std::to_string(end) + " to " + std::to_string(h.maxValue), true});

    // Starts at 1 so that the scale has a height above zero to divide by.
    size_t most = 1;
    for (const Bin &b : bins)
      most = std::max(most, b.n);
    long long step = tickStep(static_cast<long long>(most));
    long long top = (static_cast<long long>(most) + step - 1) / step * step;
    const double plotTop = 16, plotBottom = 200, height = 240;
    auto y = [&](size_t v) {
      return plotBottom -
             (plotBottom - plotTop) * static_cast<double>(v) / static_cast<double>(top);
    };
    double slot = plotWidth / static_cast<double>(bins.size());
    out_ += "<svg class=\"chart\" id=\"histogram-chart\" viewBox=\"0 0 " + num(chartWidth) + " " +
            num(height) + "\" width=\"" + num(chartWidth) + "\" height=\"" + num(height) +
            "\" role=\"img\" aria-label=\"displays by real minus planned time\">\n";
    for (long long t = 0; t <= top; t += step)
      out_ += "<line class=\"grid\" x1=\"" + num(plotLeft) + "\" x2=\"" + num(plotRight) +
              "\" y1=\"" + num(y(static_cast<size_t>(t))) + "\" y2=\"" +
              num(y(static_cast<size_t>(t))) + "\"/><text class=\"row\" x=\"" + num(plotLeft - 6) +
              "\" y=\"" + num(y(static_cast<size_t>(t)) + 4) + "\">" + std::to_string(t) +
              "</text>\n";
    out_ += "<g class=\"bins\">\n";
    // Rounds up so that at most about ten regular bins are labelled: 42 bins give 51 / 10 = 5, so
    // each fifth one. The end bins get their label regardless.
    size_t labelEvery = (bins.size() + 9) / 10;
    for (size_t k = 0; k < bins.size(); ++k) {
      const Bin &b = bins[k];
      double left = plotLeft + slot * static_cast<double>(k);
      double by = y(b.n);
      out_ += "<rect class=\"" + std::string(b.outlier ? "outlier" : "hbar") + "\" x=\"" +
              num(left + slot * 0.05) + "\" y=\"" + num(by) + "\" width=\"" + num(slot * 0.9) +
              "\" height=\"" + num(plotBottom - by) + "\"><title>" + htmlText(b.title) +
              " ms: " + count(b.n) + " displays</title></rect>\n";
      // The bulk of a show is on time, so most bins are a few pixels high; their counts
      // keep them readable.
      if (b.n)
        out_ += "<text class=\"count\" x=\"" + num(left + slot / 2) + "\" y=\"" + num(by - 3) +
                "\" text-anchor=\"middle\">" + count(b.n) + "</text>\n";
      // A regular label names the lower bound and so stands at the bin's left edge; an end bin's
      // label describes the whole bin and is centred. The label "< -20" holds a markup character,
      // hence the escaping.
      if (b.outlier || k % labelEvery == 0)
        out_ += "<text x=\"" + num(b.outlier ? left + slot / 2 : left) + "\" y=\"" +
                num(plotBottom + 16) + "\" text-anchor=\"middle\">" + htmlText(b.label) +
                "</text>\n";
    }
    out_ += "</g>\n";
    if (h.lo <= 0 && 0 < end) {
      // An under bin takes the first slot and shifts the regular ones by one. The 0.5 puts the
      // line in the middle of the value 0: with lo -3 and width 1 it falls at 3.5 slots, the
      // centre of the bin for 0. With lo -20 and width 10 it falls at 2.05 slots, or 3.05 after an
      // under bin.
      double zx =
          plotLeft + slot * (static_cast<double>(h.under ? 1 : 0) +
                             (0.5 - static_cast<double>(h.lo)) / static_cast<double>(h.width));
      out_ += "<line class=\"zero\" x1=\"" + num(zx) + "\" x2=\"" + num(zx) + "\" y1=\"" +
              num(plotTop) + "\" y2=\"" + num(plotBottom) + "\"/>\n";
    }
    out_ += "<line class=\"axis\" x1=\"" + num(plotLeft) + "\" x2=\"" + num(plotRight) +
            "\" y1=\"" + num(plotBottom) + "\" y2=\"" + num(plotBottom) + "\"/>\n";
    out_ += "<text x=\"" + num(plotRight) + "\" y=\"" + num(plotBottom + 34) +
            "\" text-anchor=\"end\">showtime \u2212 showtime_planned (ms)</text>\n</svg>\n";
    out_ += "<p class=\"note\">Displays counted by how much longer (right of the dashed line) or "
            "shorter (left) than planned they stayed on screen; bins of " +
            std::to_string(h.width) + " ms";
    if (h.under || h.over)
      out_ += ", with the outermost displays gathered in the grey end bins";
    out_ += ".</p>\n</section>\n";
  }

  // The table may hold fewer changes than happened, as gathering keeps no more than
  // options.tempoChangeRows asks for; the total comes from the facts, and the difference is
  // reported below the table.
  void tempoSection() {
    out_ += "<section id=\"tempo-changes\">\n<h2>Tempo changes</h2>\n";
    const std::vector<TempoChange> &changes = fig_.tempoChanges;
    if (facts_.tempoChanges == 0) {
      out_ += "<p class=\"note\">No tempo change.</p>\n</section>\n";
      return;
    }
    out_ += "<p class=\"note\">The displays during which the session's tempo changed, each "
            "with the time it began (the show times of the displays before it).</p>\n";
    out_ += "<table class=\"records\">\n<thead><tr><th>#</th><th class=\"f\">picture</th>"
            "<th>at</th><th>from (BPM)</th><th>to (BPM)</th></tr></thead>\n<tbody>\n";
    for (const TempoChange &c : changes)
      out_ += "<tr><td class=\"n\">" + std::to_string(c.display + 1) + "</td><td class=\"f\">" +
              htmlText(c.file) + "</td><td>" + formatDuration(c.at) + "</td><td>" +
              platform::decimalText(c.from, 2) + "</td><td>" + platform::decimalText(c.to, 2) +
              "</td></tr>\n";
    out_ += "</tbody>\n</table>\n";
    if (facts_.tempoChanges > changes.size()) {
      size_t more = facts_.tempoChanges - changes.size();
      out_ += "<p class=\"note\" id=\"tempo-changes-left-out\">The table lists the first " +
              count(changes.size()) + " of " + count(facts_.tempoChanges) + " tempo changes; " +
              count(more) + (more == 1 ? " more is" : " more are") + " left out.</p>\n";
    }
    out_ += "</section>\n";
  }

  // Writes one row of ten cells in the order of the header in recordsSection. Number, file and
  // marks go in as they are, so the caller must escape the file name. An empty rowClass leaves the
  // attribute out; a null one is not allowed.
  void recordRow(const std::string &number, const char *rowClass, const std::string &file,
                 const showlog::Record &r, const std::string &markText) {
    out_ += "<tr";
    if (*rowClass)
      out_ += std::string(" class=\"") + rowClass + "\"";
    out_ += "><td class=\"n\">" + number + "</td><td class=\"f\">" + file + "</td><td>" +
            std::to_string(r.showtime) + "</td><td>" + std::to_string(r.planned) + "</td><td>" +
            std::to_string(r.planned2) + "</td><td>" + std::to_string(r.sleep) + "</td><td>" +
            std::to_string(r.paused) + "</td><td>" + std::to_string(r.nextPic) + "</td><td>" +
            std::to_string(r.showtime - r.planned) + "</td><td class=\"m\">" + markText +
            "</td></tr>\n";
  }

  void recordsSection() {
    const size_t n = facts_.displays;
    out_ += "<section id=\"records\">\n<h2>Records</h2>\n";
    if (n > options_.tableFull) {
      // The rows were already chosen in gatherFigures, so the number left out follows from what it
      // kept. The sentence below repeats its selection rule and has to change with it.
      size_t left = n - fig_.rows.size();
      out_ += "<p class=\"note\" id=\"rows-left-out\">The table shows " + count(n - left) + " of " +
              count(n) + " displays: the first " + count(options_.tableHead) + ", the last " +
              count(options_.tableTail) + " and the first " + count(options_.tableFlagged) +
              " late, paused or forced ones among the rest; " + count(left) +
              " rows are left out.</p>\n";
    }
    out_ += "<table class=\"records\">\n<thead><tr><th>#</th><th "
            "class=\"f\">picture</th><th>showtime</th>"
            "<th>planned</th><th>planned2</th><th>sleep</th><th>paused</th><th>nextPic</th>"
            "<th>real \u2212 planned</th><th class=\"m\">marks</th></tr></thead>\n<tbody>\n";
    if (log_.hasInit)
      recordRow("init", "init", "(start-up, no picture)", log_.init, "");
    // The index of the row expected next. The rows come in ascending order, so a jump means rows
    // were left out: after index 2 next is 3, and a row with index 7 puts a gap of 4 before it.
    size_t next = 0;
    for (const auto &row : fig_.rows) {
      if (row.first > next)
        gapRow(row.first - next);
      next = row.first + 1;
      std::string m = marks(row.second);
      recordRow(std::to_string(row.first + 1), m.c_str(), htmlText(row.second.file), row.second, m);
    }
    if (n > next)
      gapRow(n - next);
    out_ += "</tbody>\n</table>\n</section>\n";
  }

  // The colspan of 10 must equal the number of columns in the records table.
  void gapRow(size_t n) {
    out_ += "<tr class=\"gap\"><td colspan=\"10\">\u2026 " + count(n) +
            (n == 1 ? " row" : " rows") + " left out \u2026</td></tr>\n";
  }

  const showlog::ShowLog &log_;
  const ShowFigures &fig_;
  std::string name_;
  HtmlOptions options_;
  Facts facts_;
  std::string out_;
};

} // namespace

// Fills figures from scratch. Returns false with the message from pass when a reading fails;
// figures is then partly filled and not fit for rendering. The pass must be repeatable, since a
// show longer than barLimit is read twice.
bool gatherFigures(const showlog::ShowLog &log, const showlog::DisplayPass &pass,
                   const HtmlOptions &options, ShowFigures &figures, std::string &error) {
  figures = ShowFigures();
  FactsGatherer facts;
  TempoChangeGatherer tempo(options.tempoChangeRows);
  ValueCounts differences;
  ValueCounts heights;
  // Turns false at the first display beyond barLimit and stays so. Without it the cleared list
  // would be below the limit again and would start collecting from the middle of the show.
  bool keepAll = true;
  bool ok = pass(
      [&](const showlog::Record &r) {
        facts.add(r);
        tempo.add(r);
        differences.add(r.showtime - r.planned);
        // The chart draws both the bar and the planned line, so its scale is built from the larger
        // of the two; the 0 keeps negative values out of the counts.
        heights.add(std::max({r.showtime, r.planned, 0LL}));
        if (keepAll && figures.displays.size() < options.barLimit) {
          figures.displays.push_back(r);
        } else {
          keepAll = false;
          figures.displays.clear();
        }
      },
      error);
  if (!ok)
    return false;
  figures.facts = facts.facts(log);
  figures.tempoChanges = tempo.changes(log);
  figures.histogram = histogramOf(differences);
  figures.highest = heights.max();
  figures.heightP99 = heights.percentile(0.99);

  // The table: every display of a short show; of a long one the first and the last, and
  // the first late, paused or forced ones among the rest.
  const size_t n = figures.facts.displays;
  size_t index = 0;
  size_t flagged = 0;
  // Must be called once per display in show order, because it numbers them itself through index.
  auto tableRow = [&](const showlog::Record &r) {
    size_t i = index++;
    // The tail test adds instead of subtracting, as n - tableTail would wrap around for a show
    // shorter than the tail. With n 1000 and a tail of 50 it holds from index 950 on.
    bool shown = n <= options.tableFull || i < options.tableHead || i + options.tableTail >= n;
    // Just the displays outside head and tail use up the flagged allowance, so late ones at the
    // start do not take the place of those in the middle.
    if (!shown && flagged < options.tableFlagged && (r.late() || r.wasPaused() || r.forced())) {
      shown = true;
      ++flagged;
    }
    if (shown)
      figures.rows.push_back({i, r});
  };
  if (keepAll) {
    for (const showlog::Record &r : figures.displays)
      tableRow(r);
    return true;
  }
  // A long show is read a second time for its buckets and rows; displays a running show has
  // added since the first reading are not counted.
  BucketGatherer buckets(n, options.buckets);
  ok = pass(
      [&](const showlog::Record &r) {
        // tableRow advances index, so here it still is the number of the record at hand; the check
        // keeps buckets and rows within the n both were laid out for.
        if (index >= n)
          return;
        buckets.add(r);
        tableRow(r);
      },
      error);
  figures.buckets = buckets.buckets();
  return ok;
}

// The options must be those given to gatherFigures: with another barLimit the timeline would look
// for displays or buckets that were not kept.
std::string renderHtmlReport(const showlog::ShowLog &log, const ShowFigures &figures,
                             const std::string &logName, const HtmlOptions &options) {
  return Page(log, figures, logName, options).render();
}

// Gathers and renders in one call, reading the displays through displaysOf and giving both steps
// the same options.
std::string renderHtmlReport(const showlog::ShowLog &log, const std::string &logName,
                             const HtmlOptions &options) {
  ShowFigures figures;
  std::string error;
  gatherFigures(log, showlog::displaysOf(log), options, figures, error);
  return renderHtmlReport(log, figures, logName, options);
}

} // namespace report
