/*
 * Draws three SVG pictures, a ROC curve, a confusion matrix and a grid heatmap, from results that
 * are already computed. The two matrix-like pictures first run a layout step that measures the
 * labels and fixes every offset; the document's size and each drawing helper then read the same
 * layout, so a changed offset must be changed in both. Helpers append to one svg::Document, and
 * later elements cover earlier ones, so the order of the drawing calls is part of the result. Text
 * widths are estimates from character counts, as no font is loaded here.
 */
#include "results/plots.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "results/svg.h"

namespace {

// The sizes serve only to estimate widths; the attribute strings below repeat them as literal
// font-size values, so both must change together.
constexpr double kTitleSize = 16;
constexpr double kTitleBaseline = 28;
constexpr double kSubtitleBaseline = 50;
constexpr double kLabelSize = 12;
constexpr double kTickSize = 11;

// value with decimals digits after the point, never "-0.0".
std::string fixed(double value, int decimals) {
  // snprintf cuts at the buffer's size, so a huge value is shortened rather than written past the
  // end.
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string out = text;
  // The sign goes only when nothing but zeros and the point follow it: -0.04 with one decimal
  // prints as "-0.0" and becomes "0.0", while "-0.1" keeps its sign.
  if (out.front() == '-' && out.find_first_not_of("-0.") == std::string::npos)
    out.erase(0, 1);
  return out;
}

std::string percent(double share) { return fixed(100 * share, 1) + "%"; }

// The characters of a text of that font size that fit in width pixels.
std::size_t charactersIn(double width, double fontSize) {
  // Uses the same 0.6 em per character as svg::textWidth, so the two estimates agree: 296 pixels
  // at size 16 give 296 / 9.6 = 30.8, hence 30 characters. The lower bound of 1 keeps svg::shorten
  // from getting 0, for which it returns an empty string.
  return static_cast<std::size_t>(std::max(1.0, std::floor(width / (0.6 * fontSize))));
}

// The title centred at the top, shortened to the picture's width.
void drawTitle(svg::Document &doc, const std::string &title) {
  const std::string shown = svg::shorten(title, charactersIn(doc.width() - 24, kTitleSize));
  // The full title goes along as the last argument, so a shortened one still shows whole as a
  // tooltip.
  doc.text(doc.width() / 2, kTitleBaseline,
           "text-anchor=\"middle\" font-size=\"16\" font-weight=\"bold\" fill=\"#222222\"", shown,
           title);
}

void drawSubtitle(svg::Document &doc, const std::string &text) {
  doc.text(doc.width() / 2, kSubtitleBaseline,
           "text-anchor=\"middle\" font-size=\"12\" fill=\"#555555\"",
           svg::shorten(text, charactersIn(doc.width() - 24, kLabelSize)), text);
}

// "transform" rotating a label about its anchor.
std::string rotation(double degrees, double x, double y) {
  // The centre must be the same point the text is placed at, otherwise the label swings away from
  // its position instead of turning in place.
  return "transform=\"rotate(" + svg::number(degrees) + " " + svg::number(x) + " " +
         svg::number(y) + ")\"";
}

// A picture's width: what its drawing needs, widened for the title up to a limit, in whole pixels.
double pictureWidth(double drawing, const std::string &title) {
  // The 40 pixels exceed the 24 that drawTitle sets aside, so a title below the limit is not
  // shortened: 50 characters need 480 + 40 = 520 pixels, and 520 - 24 leaves room for 51. The 900
  // limits only the title's claim; a wider drawing still gets its full width.
  const double forTitle = std::min(svg::textWidth(title, kTitleSize) + 40, 900.0);
  return std::ceil(std::max({drawing, forTitle, 320.0}));
}

// ---- ROC curve ----

constexpr double kRocLeft = 72, kRocTop = 70, kRocSide = 400, kRocRight = 36, kRocBottom = 62;

double rocX(double rate) { return kRocLeft + rate * kRocSide; }
// SVG's y axis points down, so the rate is flipped: rate 0 lies at 470 and rate 1 at 70.
double rocY(double rate) { return kRocTop + (1 - rate) * kRocSide; }

void drawRocAxes(svg::Document &doc) {
  // Six ticks, at 0, 0.2 and so on to 1, each with a grid line, a tick mark outside the frame and
  // a number, on both axes.
  for (int k = 0; k <= 5; ++k) {
    const double v = k / 5.0;
    doc.line(rocX(v), rocY(0), rocX(v), rocY(1), "stroke=\"#e4e4e4\"");
    doc.line(rocX(0), rocY(v), rocX(1), rocY(v), "stroke=\"#e4e4e4\"");
    doc.line(rocX(v), rocY(0), rocX(v), rocY(0) + 5, "stroke=\"#222222\"");
    doc.line(rocX(0) - 5, rocY(v), rocX(0), rocY(v), "stroke=\"#222222\"");
    doc.text(rocX(v), rocY(0) + 19, "text-anchor=\"middle\" font-size=\"11\" fill=\"#222222\"",
             fixed(v, 1));
    doc.text(rocX(0) - 8, rocY(v) + 4, "text-anchor=\"end\" font-size=\"11\" fill=\"#222222\"",
             fixed(v, 1));
  }
  // Drawn after the grid so that the dark frame covers the pale lines at rates 0 and 1.
  doc.rect(kRocLeft, kRocTop, kRocSide, kRocSide, "fill=\"none\" stroke=\"#222222\"");
  doc.text(rocX(0.5), rocY(0) + 42, "text-anchor=\"middle\" font-size=\"12\" fill=\"#222222\"",
           "false positive rate");
  const double x = kRocLeft - 46, y = rocY(0.5);
  doc.text(x, y, "text-anchor=\"middle\" font-size=\"12\" fill=\"#222222\" " + rotation(-90, x, y),
           "true positive rate");
}

// The points as SVG's "x,y x,y" list, in the curve's order: (0, 0) and (0.5, 1) become "72,470
// 272,70". The result serves both the filled polygon and the line.
std::string rocPoints(std::span<const RocPoint> curve) {
  std::string points;
  for (const RocPoint &p : curve) {
    if (!points.empty())
      points += ' ';
    points += svg::number(rocX(p.falsePositiveRate)) + "," + svg::number(rocY(p.truePositiveRate));
  }
  return points;
}

// ---- confusion matrix ----

struct ConfusionLayout {
  int columns = 0;   // classes, and the "no class" column when there is one
  bool none = false; // samples left without a class
  double cell = 0, left = 0, top = 84, labelWidth = 0, gap = 0;
  std::vector<std::string> names, shown; // each class's name and its shortened form

  // Only the "no class" column is moved aside by the gap: with 3 classes and that column, columns
  // is 4 and only p = 3 gets the extra 10 pixels. Without it the last column is an ordinary class
  // and stays in step.
  double columnX(int p) const { return left + p * cell + (p >= columns - 1 && none ? gap : 0); }
  double rowY(int t) const { return top + t * cell; }
};

constexpr std::size_t kNameCharacters = 22;
// Goes with the 45 degree slant of the names in drawConfusionLabels; a label of length w then
// reaches w * kCos45 both down and to the left.
constexpr double kCos45 = 0.7071;

ConfusionLayout layOutConfusion(const Confusion &confusion,
                                const std::vector<std::string> &classNames) {
  ConfusionLayout layout;
  const int n = confusion.classes();
  // One unlabelled sample in any class is enough for the extra column, so the search stops at the
  // first.
  for (int t = 0; t < n && !layout.none; ++t)
    layout.none = confusion.count(t, -1) > 0;
  layout.columns = n + (layout.none ? 1 : 0);
  layout.gap = layout.none ? 10 : 0;
  for (int k = 0; k < n; ++k) {
    const auto index = static_cast<std::size_t>(k);
    // A class beyond the end of classNames is shown by its number, so a short or empty list still
    // gives every row a label.
    layout.names.push_back(index < classNames.size() ? classNames[index] : std::to_string(k));
    layout.shown.push_back(svg::shorten(layout.names.back(), kNameCharacters));
    layout.labelWidth =
        std::max(layout.labelWidth, svg::textWidth(layout.shown.back(), kLabelSize));
  }
  // The matrix aims at 440 pixels across within readable cell sizes: 3 columns would give 147 and
  // are held to 72, 8 give 55, and 20 would give 22 and are raised to 46, which makes the picture
  // wider. The inner max avoids dividing by zero when there are no classes.
  layout.cell = std::clamp(std::round(440.0 / std::max(1, layout.columns)), 46.0, 72.0);
  // Room for the true-class axis title and the names beside the rows, and for the first slanted
  // name below the matrix.
  layout.left = std::ceil(std::max(20 + 16 + layout.labelWidth + 10,
                                   layout.labelWidth * kCos45 - layout.cell / 2 + 16));
  return layout;
}

// A p of -1 stands for the "no class" column and is placed in the last one; as it never equals t,
// it gets no diagonal frame. The shade is the count's share of its row: 3 of 4 gives 0.75, a fill
// dark enough for white ink, and "75%". An empty row is drawn white with "-" rather than dividing
// by zero.
void drawConfusionCell(svg::Document &doc, const ConfusionLayout &layout, int t, int p, int count,
                       int rowTotal) {
  static constexpr std::array<svg::Colour, 2> kShade = {svg::Colour{255, 255, 255},
                                                        svg::Colour{8, 69, 148}};
  const double share = rowTotal > 0 ? static_cast<double>(count) / rowTotal : 0;
  const svg::Colour fill = svg::ramp(kShade, share);
  const double x = layout.columnX(p < 0 ? layout.columns - 1 : p), y = layout.rowY(t);
  const double cell = layout.cell;
  doc.rect(x, y, cell, cell, "class=\"cell\" fill=\"" + svg::hex(fill) + "\" stroke=\"#c8c8c8\"");
  // A correct cell gets a second frame, inset by half its stroke width so that the line stays
  // inside the cell.
  if (p == t)
    doc.rect(x + 1, y + 1, cell - 2, cell - 2,
             "fill=\"none\" stroke=\"#222222\" stroke-width=\"2\"");
  const std::string ink = svg::isLight(fill) ? "#111111" : "#ffffff";
  doc.text(x + cell / 2, y + cell / 2 + 1,
           "text-anchor=\"middle\" font-size=\"15\" font-weight=\"bold\" fill=\"" + ink + "\"",
           std::to_string(count));
  doc.text(x + cell / 2, y + cell / 2 + 16,
           "text-anchor=\"middle\" font-size=\"10\" fill=\"" + ink + "\"",
           rowTotal > 0 ? fixed(100 * share, 0) + "%" : "-");
}

void drawConfusionLabels(svg::Document &doc, const ConfusionLayout &layout, int rows) {
  const double bottom = layout.rowY(rows);
  for (int t = 0; t < rows; ++t)
    doc.text(layout.left - 8, layout.rowY(t) + layout.cell / 2 + 4,
             "text-anchor=\"end\" font-size=\"12\" fill=\"#222222\"", layout.shown[t],
             layout.names[t]);
  for (int p = 0; p < layout.columns; ++p) {
    const double x = layout.columnX(p) + layout.cell / 2 + 4, y = bottom + 12;
    // The column after the last class is the "no class" one; names and shown have no entry for it,
    // so it must be told apart before they are indexed.
    const bool noClass = p == rows;
    doc.text(x, y,
             std::string("text-anchor=\"end\" font-size=\"12\" fill=\"#222222\"") +
                 (noClass ? " font-style=\"italic\" " : " ") + rotation(-45, x, y),
             noClass ? "(none)" : layout.shown[p], noClass ? "" : layout.names[p]);
  }
  // confusionSvg repeats this depth when it sets the picture's height, with 40 more below it; the
  // axis title at 26 fits inside that. Change the two together.
  const double depth = layout.labelWidth * kCos45 + 12;
  const double middle =
      layout.left + (layout.columnX(layout.columns - 1) + layout.cell - layout.left) / 2;
  doc.text(middle, bottom + depth + 26, "text-anchor=\"middle\" font-size=\"12\" fill=\"#222222\"",
           "labelled class");
  const double x = 24, y = layout.top + rows * layout.cell / 2;
  doc.text(x, y, "text-anchor=\"middle\" font-size=\"12\" fill=\"#222222\" " + rotation(-90, x, y),
           "true class");
}

// ---- grid heatmap ----

// An axis value as the picture shows it: "2^-5" as a power of two when it is one, else six
// significant digits (the grid table holds every digit); plain for measuring and tooltips, markup
// with a raised exponent.
struct AxisLabel {
  std::string plain, markup;
};

AxisLabel axisLabel(double value) {
  int exponent = 0;
  // frexp splits a value into a fraction from 0.5 up to 1 and a power of two, so a fraction of
  // exactly 0.5 marks a power of two, with the exponent one too high: 0.03125 is 0.5 * 2^-4 and
  // reads 2^-5. Zero and negative values fail the test and are printed as decimals; infinities and
  // NaN are kept out because frexp leaves their exponent unspecified.
  if (std::isfinite(value) && std::frexp(value, &exponent) == 0.5) {
    const std::string power = std::to_string(exponent - 1);
    return {"2^" + power, "2<tspan dy=\"-6\" font-size=\"9\">" + power + "</tspan>"};
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return {text, svg::escape(text)};
}

constexpr std::array<svg::Colour, 5> kAccuracyRamp = {
    svg::Colour{68, 1, 84}, svg::Colour{59, 82, 139}, svg::Colour{33, 145, 140},
    svg::Colour{94, 201, 98}, svg::Colour{253, 231, 37}};

// The sine and cosine belong to the 40 degree slant of the C labels in drawHeatmapAxes and must
// follow it if the angle changes.
constexpr double kCellWidth = 72, kCellHeight = 42, kSin40 = 0.6428, kCos40 = 0.766;

struct HeatmapLayout {
  std::size_t columns = 0, rows = 1;
  std::vector<AxisLabel> cLabels, widthLabels;
  bool slanted = false; // C labels too long for a cell are slanted
  double cDepth = 0;    // room the C labels take below the cells
  double left = 0, top = 78;

  // Also accepts c equal to columns, which gives the right edge of the cells.
  double cellX(std::size_t c) const { return left + static_cast<double>(c) * kCellWidth; }
  // The first width at the bottom, so that the kernel widens upwards.
  double cellY(std::size_t r) const {
    // r must be below rows, as the unsigned subtraction would wrap otherwise. With 3 rows, row 0
    // starts at 78 + 2 * 42 = 162 and row 2 at 78.
    return top + static_cast<double>(rows - 1 - r) * kCellHeight;
  }
  double bottom() const { return top + static_cast<double>(rows) * kCellHeight; }
  double right() const { return cellX(columns); }
};

HeatmapLayout layOutHeatmap(const std::vector<double> &cValues, const std::vector<double> &widths) {
  HeatmapLayout layout;
  layout.columns = cValues.size();
  // Without widths there is still one row of cells, while widthLabels stays empty; the drawing
  // code tells the two cases apart by that.
  layout.rows = std::max<std::size_t>(1, widths.size());
  double cWidest = 0, widthWidest = 0;
  for (double c : cValues) {
    layout.cLabels.push_back(axisLabel(c));
    cWidest = std::max(cWidest, svg::textWidth(layout.cLabels.back().plain, kTickSize));
  }
  for (double w : widths) {
    layout.widthLabels.push_back(axisLabel(w));
    widthWidest = std::max(widthWidest, svg::textWidth(layout.widthLabels.back().plain, kTickSize));
  }
  // One long label slants them all. The limit is 64 pixels, and a character counts 6.6 at this
  // size, so 9 characters (59.4) stay level and 10 (66) slant.
  layout.slanted = cWidest > kCellWidth - 8;
  // A slanted label's depth is its length times the sine plus its height times the cosine, and
  // some air: 66 pixels take 42.4 + 8.4 + 12, about 63, against 20 for level ones.
  layout.cDepth = layout.slanted ? cWidest * kSin40 + kTickSize * kCos40 + 12 : 20;
  const double forWidths = widths.empty() ? 16 : 16 + 20 + widthWidest + 10;
  // The first slanted label ends near the middle of its cell and runs down to the left, so half a
  // cell of its reach is already covered.
  const double forSlant = layout.slanted ? cWidest * kCos40 - kCellWidth / 2 + 16 : 0;
  layout.left = std::ceil(std::max({forWidths, forSlant, 40.0}));
  return layout;
}

// The setting with the highest value, ties to the smaller C, then the wider kernel; -1 if none.
long bestCell(const std::vector<double> &cValues, const std::vector<double> &widths,
              std::span<const std::optional<double>> values) {
  const std::size_t rows = std::max<std::size_t>(1, widths.size());
  long best = -1;
  // Values are indexed with C varying slowest, so k / rows is the C and k % rows the width: with 3
  // widths, k = 7 is C number 2 and width number 1, counted from 0. The double bound allows a span
  // shorter or longer than the grid.
  for (std::size_t k = 0; k < values.size() && k < cValues.size() * rows; ++k) {
    // NaN must be skipped here: as the first best it would never be replaced, since every
    // comparison with it is false.
    if (!values[k] || std::isnan(*values[k]))
      continue;
    if (best < 0) {
      best = static_cast<long>(k);
      continue;
    }
    const auto b = static_cast<std::size_t>(best);
    const double v = *values[k], vb = *values[b];
    const double c = cValues[k / rows], cb = cValues[b / rows];
    const double w = widths.empty() ? 0 : widths[k % rows],
                 wb = widths.empty() ? 0 : widths[b % rows];
    // A setting equal in value, C and width does not replace the earlier one. With C values 10 and
    // 1 both at 0.9, the second wins for its smaller C; without widths both w are 0 and C alone
    // decides.
    if (v > vb || (v == vb && (c < cb || (c == cb && w > wb))))
      best = static_cast<long>(k);
  }
  return best;
}

void drawHeatmapCell(svg::Document &doc, double x, double y, const std::optional<double> &value) {
  // A missing value and NaN look alike but for the word: "failed" for no value, "n/a" for NaN.
  if (!value || std::isnan(*value)) {
    doc.rect(x, y, kCellWidth, kCellHeight,
             "class=\"cell failed\" fill=\"#d9d9d9\" stroke=\"#ffffff\" stroke-width=\"2\"");
    doc.line(x + 4, y + 4, x + kCellWidth - 4, y + kCellHeight - 4,
             "stroke=\"#8a8a8a\" stroke-width=\"1.5\"");
    doc.line(x + 4, y + kCellHeight - 4, x + kCellWidth - 4, y + 4,
             "stroke=\"#8a8a8a\" stroke-width=\"1.5\"");
    // A patch in the cell's own grey hides the middle of the cross, so it has to come after the
    // lines and before the word.
    doc.rect(x + kCellWidth / 2 - 20, y + kCellHeight / 2 - 9, 40, 15, "fill=\"#d9d9d9\"");
    doc.text(x + kCellWidth / 2, y + kCellHeight / 2 + 3,
             "text-anchor=\"middle\" font-size=\"11\" fill=\"#333333\"", value ? "n/a" : "failed");
    return;
  }
  // The ramp holds values outside 0 to 1 at its end colours, while the printed percentage shows
  // them as they are.
  const svg::Colour fill = svg::ramp(kAccuracyRamp, *value);
  doc.rect(x, y, kCellWidth, kCellHeight,
           "class=\"cell\" fill=\"" + svg::hex(fill) + "\" stroke=\"#ffffff\" stroke-width=\"2\"");
  doc.text(x + kCellWidth / 2, y + kCellHeight / 2 + 4,
           std::string("text-anchor=\"middle\" font-size=\"12\" fill=\"") +
               (svg::isLight(fill) ? "#111111" : "#ffffff") + "\"",
           percent(*value));
}

void drawHeatmapAxes(svg::Document &doc, const HeatmapLayout &layout,
                     const std::string &widthName) {
  for (std::size_t c = 0; c < layout.columns; ++c) {
    const double x = layout.cellX(c) + kCellWidth / 2, y = layout.bottom() + 16;
    const std::string anchor = layout.slanted ? "text-anchor=\"end\" " + rotation(-40, x + 4, y)
                                              : std::string("text-anchor=\"middle\"");
    // The labels go through textMarkup because a power of two carries a tspan element, which text
    // would escape and show as characters.
    doc.textMarkup(layout.slanted ? x + 4 : x, y, anchor + " font-size=\"11\" fill=\"#222222\"",
                   layout.cLabels[c].markup);
  }
  // Runs over the labels, not the rows, since a grid without widths has one row and no label.
  for (std::size_t r = 0; r < layout.widthLabels.size(); ++r)
    doc.textMarkup(layout.left - 8, layout.cellY(r) + kCellHeight / 2 + 4,
                   "text-anchor=\"end\" font-size=\"11\" fill=\"#222222\"",
                   layout.widthLabels[r].markup);
  doc.text(layout.left + (layout.right() - layout.left) / 2, layout.bottom() + layout.cDepth + 18,
           "text-anchor=\"middle\" font-size=\"12\" font-weight=\"bold\" fill=\"#222222\"", "C");
  if (layout.widthLabels.empty())
    return;
  const double x = 22, y = layout.top + (layout.bottom() - layout.top) / 2;
  doc.text(x, y,
           "text-anchor=\"middle\" font-size=\"12\" font-weight=\"bold\" fill=\"#222222\" " +
               rotation(-90, x, y),
           svg::shorten(widthName, 40), widthName);
}

constexpr double kLegendWidth = 96, kLegendBar = 16;

double legendHeight(const HeatmapLayout &layout) {
  // A grid of one to three rows would leave too short a colour bar, so the legend is at least 150
  // high; the 24 taken off for its heading leave a bar of 126.
  return std::max(static_cast<double>(layout.rows) * kCellHeight, 150.0);
}

void drawLegend(svg::Document &doc, const HeatmapLayout &layout, bool anyFailed) {
  const double x = layout.right() + 28, top = layout.top + 24, height = legendHeight(layout) - 24;
  // The gradient runs from y1 = 1 to y2 = 0, bottom to top, so that low accuracy is at the foot
  // like the 0% tick. Its stops are evenly spaced, 0.00, 0.25 up to 1.00, as svg::ramp spaces
  // them, which keeps the bar true to the cells' colours.
  std::string gradient =
      "<defs><linearGradient id=\"accuracy-ramp\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">";
  for (std::size_t k = 0; k < kAccuracyRamp.size(); ++k)
    gradient += "<stop offset=\"" + fixed(static_cast<double>(k) / (kAccuracyRamp.size() - 1), 2) +
                "\" stop-color=\"" + svg::hex(kAccuracyRamp[k]) + "\"/>";
  doc.raw(gradient + "</linearGradient></defs>");
  doc.text(x - 4, layout.top + 2, "font-size=\"11\" fill=\"#222222\"", "balanced");
  doc.text(x - 4, layout.top + 15, "font-size=\"11\" fill=\"#222222\"", "accuracy");
  doc.rect(x, top, kLegendBar, height, "fill=\"url(#accuracy-ramp)\" stroke=\"#222222\"");
  for (int k = 0; k <= 4; ++k) {
    const double y = top + height * (1 - k / 4.0);
    doc.line(x + kLegendBar, y, x + kLegendBar + 4, y, "stroke=\"#222222\"");
    doc.text(x + kLegendBar + 7, y + 4, "font-size=\"11\" fill=\"#222222\"",
             fixed(25.0 * k, 0) + "%");
  }
  // The swatch explaining the crossed cells appears only when there are such cells; gridHeatmapSvg
  // keeps 56 pixels below the bar for it in any case.
  if (!anyFailed)
    return;
  const double y = top + height + 14;
  doc.rect(x, y, kLegendBar, 14, "fill=\"#d9d9d9\" stroke=\"#8a8a8a\"");
  doc.line(x, y, x + kLegendBar, y + 14, "stroke=\"#8a8a8a\"");
  doc.line(x, y + 14, x + kLegendBar, y, "stroke=\"#8a8a8a\"");
  doc.text(x + kLegendBar + 7, y + 11, "font-size=\"11\" fill=\"#222222\"", "failed");
}

} // namespace

// The AUC is printed as given, not worked out from the curve, so the caller must pass a matching
// pair. Axes and diagonal come first so that the curve lies on top of them.
std::string rocCurveSvg(std::span<const RocPoint> curve, double auc, const std::string &title) {
  svg::Document doc(pictureWidth(kRocLeft + kRocSide + kRocRight, title),
                    kRocTop + kRocSide + kRocBottom);
  drawTitle(doc, title);
  drawSubtitle(doc, std::isnan(auc) ? "AUC: needs samples of both classes"
                                    : "AUC " + fixed(auc, 4) + "   (dashed: chance)");
  drawRocAxes(doc);
  doc.line(rocX(0), rocY(0), rocX(1), rocY(1), "stroke=\"#9a9a9a\" stroke-dasharray=\"6 4\"");
  if (curve.empty()) {
    doc.text(rocX(0.5), rocY(0.5) - 12, "text-anchor=\"middle\" font-size=\"13\" fill=\"#555555\"",
             "no curve: needs samples of both classes");
    return doc.finish();
  }
  const std::string points = rocPoints(curve);
  // The curve alone is an open line; the corners (1, 0) and (0, 0) are added to close it along the
  // bottom, so that the tinted region is the area the AUC measures.
  doc.raw("<polygon points=\"" + points + " " + svg::number(rocX(1)) + "," + svg::number(rocY(0)) +
          " " + svg::number(rocX(0)) + "," + svg::number(rocY(0)) +
          "\" fill=\"#1f5fa8\" fill-opacity=\"0.12\" stroke=\"none\"/>");
  doc.raw("<polyline points=\"" + points +
          "\" fill=\"none\" stroke=\"#1f5fa8\" stroke-width=\"2.5\" stroke-linejoin=\"round\"/>");
  return doc.finish();
}

std::string confusionSvg(const Confusion &confusion, const std::vector<std::string> &classNames,
                         const std::string &title) {
  const ConfusionLayout layout = layOutConfusion(confusion, classNames);
  const int n = confusion.classes();
  const double right = layout.columnX(layout.columns - 1) + layout.cell;
  // Sums what drawConfusionLabels uses below the last row: the slanted names' depth and room for
  // the axis title.
  const double bottom = layout.rowY(n) + layout.labelWidth * kCos45 + 12 + 40;
  svg::Document doc(pictureWidth(right + 28, title), std::ceil(bottom));
  drawTitle(doc, title);
  drawSubtitle(doc, "rows: true class; shade: share of the row's samples");
  for (int t = 0; t < n; ++t) {
    for (int p = 0; p < n; ++p)
      drawConfusionCell(doc, layout, t, p, confusion.count(t, p), confusion.classTotal(t));
    // These samples count in classTotal too, so with this column a row's shares add up to 1 before
    // rounding.
    if (layout.none)
      drawConfusionCell(doc, layout, t, -1, confusion.count(t, -1), confusion.classTotal(t));
  }
  drawConfusionLabels(doc, layout, n);
  return doc.finish();
}

std::string gridHeatmapSvg(const std::vector<double> &cValues, const std::vector<double> &widths,
                           std::span<const std::optional<double>> balancedAccuracy,
                           const std::string &widthName, const std::string &title) {
  const HeatmapLayout layout = layOutHeatmap(cValues, widths);
  const double legendBottom = layout.top + legendHeight(layout) + 56;
  // The taller of the cells with their axis and the legend decides. For 3 widths and level labels
  // the cells need 204 + 20 + 32 = 256 and the legend 78 + 150 + 56 = 284, so the picture is 284
  // high.
  svg::Document doc(pictureWidth(layout.right() + 28 + kLegendWidth, title),
                    std::ceil(std::max(layout.bottom() + layout.cDepth + 32, legendBottom)));
  drawTitle(doc, title);
  drawSubtitle(doc, "balanced accuracy of each setting; outlined: the best");
  bool anyFailed = false;
  for (std::size_t c = 0; c < layout.columns; ++c)
    for (std::size_t r = 0; r < layout.rows; ++r) {
      const std::size_t k = c * layout.rows + r;
      // A span shorter than the grid leaves its remaining cells without a value, and they are
      // drawn as failed.
      const std::optional<double> value =
          k < balancedAccuracy.size() ? balancedAccuracy[k] : std::nullopt;
      anyFailed = anyFailed || !value || std::isnan(*value);
      drawHeatmapCell(doc, layout.cellX(c), layout.cellY(r), value);
    }
  // Drawn after all the cells, as a neighbour's white border would otherwise cover part of the
  // outline. The inset of 1.5 is half the stroke, which keeps the outline within its cell. Nothing
  // is outlined when no setting has a value.
  if (const long best = bestCell(cValues, widths, balancedAccuracy); best >= 0) {
    const auto k = static_cast<std::size_t>(best);
    doc.rect(layout.cellX(k / layout.rows) + 1.5, layout.cellY(k % layout.rows) + 1.5,
             kCellWidth - 3, kCellHeight - 3,
             "fill=\"none\" stroke=\"#000000\" stroke-width=\"3\"");
  }
  drawHeatmapAxes(doc, layout, widthName);
  drawLegend(doc, layout, anyFailed);
  return doc.finish();
}
