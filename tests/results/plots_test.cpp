// The SVG pictures: well-formed text whatever the names, one cell per setting or class pair,
// failed settings marked, the same bytes for the same input, and documents that a real renderer
// (rsvg-convert, when installed) turns into a PNG of the declared size.
#include "results/plots.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "results/svg.h"
#include "support/process.h"

namespace {

// The search resumes one character after each match's start, so overlapping matches count too, and
// a part that is a prefix of longer text counts wherever it begins.
std::size_t occurrences(const std::string &text, const std::string &part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// Why the text is not well-formed XML as far as these pictures go (tags nest and close, attribute
// values are quoted, '&' starts a known entity, no '<' or '>' inside text); empty when it is.
std::string xmlProblem(const std::string &xml) {
  // The names of the elements still open, innermost last. A closing tag must match the last one,
  // which is what catches crossed nesting such as <a><b></a>.
  std::vector<std::string> open;
  std::size_t at = xml.starts_with("<?xml") ? xml.find("?>") + 2 : 0;
  while (at < xml.size()) {
    const char c = xml[at];
    if (c == '&') {
      const std::size_t end = xml.find(';', at);
      // Without a ';' the entity is empty, matches no known one and is reported here, so the step
      // to end + 1 below runs only with a real position.
      const std::string entity = end == std::string::npos ? "" : xml.substr(at, end - at + 1);
      if (entity != "&amp;" && entity != "&lt;" && entity != "&gt;" && entity != "&quot;" &&
          entity != "&#39;")
        return "bad entity at " + std::to_string(at);
      at = end + 1;
    } else if (c == '>') {
      return "stray '>' at " + std::to_string(at);
    } else if (c != '<') {
      ++at;
    } else {
      // A '<' as the very last character is still fine to look past: the string yields a null
      // character there, no name end is found, and the tag is reported as unclosed below.
      const bool closing = xml[at + 1] == '/';
      std::size_t k = at + (closing ? 2 : 1);
      const std::size_t nameEnd = xml.find_first_of(" />\n", k);
      const std::string name = xml.substr(k, nameEnd - k);
      k = nameEnd;
      // Holds the quote character that opened the current attribute value, or 0 outside one. While
      // it is set, '>' does not end the tag and the other kind of quote is plain text, as in
      // a="it's > 1".
      char quote = 0;
      for (; k < xml.size() && (quote || xml[k] != '>'); ++k) {
        if (quote && xml[k] == '<')
          return "'<' in an attribute at " + std::to_string(k);
        if (xml[k] == '"' || xml[k] == '\'')
          quote = quote == 0 ? xml[k] : quote == xml[k] ? 0 : quote;
      }
      // Reached when no '>' follows, and also when a quote is never closed, since the scan then
      // runs over every later '>'.
      if (k >= xml.size())
        return "unclosed tag " + name;
      // A self-closing tag has '/' just before its '>' and opens nothing, so it must not go on the
      // stack.
      const bool empty = xml[k - 1] == '/';
      if (closing) {
        if (open.empty() || open.back() != name)
          return "</" + name + "> closes nothing open";
        open.pop_back();
      } else if (!empty) {
        open.push_back(name);
      }
      at = k + 1;
    }
  }
  return open.empty() ? "" : "<" + open.back() + "> never closed";
}

// Markup characters, text that already looks escaped, a control byte that XML 1.0 forbids, a byte
// that never occurs in UTF-8, and a newline, which is legal and has to survive.
const std::string kHostile = std::string("<b>&amp;\"'x\x01y\xff") + "\n";

TEST(Svg, EscapesMarkupAndCleansBytesXmlCannotHold) {
  // The ready-made &amp; is escaped again, so that it displays as it was typed; each of the two
  // bad bytes becomes one '?'.
  EXPECT_EQ(svg::escape(kHostile), "&lt;b&gt;&amp;amp;&quot;&#39;x?y?\n");
  EXPECT_EQ(svg::escape("Gen\xc3\xa9 \xe2\x80\x93 ok"), "Gen\xc3\xa9 \xe2\x80\x93 ok");
  EXPECT_EQ(svg::escape("\xc0\xaf"), "??"); // an overlong '/'
  // The limit counts characters, not bytes, and includes the mark for the cut: four two-byte
  // characters cut to 3 leave two of them plus the mark.
  EXPECT_EQ(svg::shorten("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 3), "\xc3\xa9\xc3\xa9\xe2\x80\xa6");
  // A small negative that rounds to zero must not keep its sign as "-0".
  EXPECT_EQ(svg::number(-0.001), "0");
  EXPECT_EQ(svg::number(12.5), "12.5");
}

TEST(Plots, HostileNamesAreEscapedEverywhere) {
  Confusion confusion(2);
  confusion.add(0, 0);
  confusion.add(1, 0);
  const std::vector<double> widths = {1, 2};
  const std::vector<std::optional<double>> values = {0.5, 0.75};
  const std::vector<RocPoint> curve = {{0, 0}, {0, 1}, {1, 1}};
  const std::string pictures[] = {
      confusionSvg(confusion, {kHostile, "AML"}, kHostile),
      gridHeatmapSvg({1}, widths, values, kHostile, kHostile),
      rocCurveSvg(curve, 1, kHostile),
  };
  for (const std::string &svg : pictures) {
    EXPECT_EQ(xmlProblem(svg), "") << svg;
    // No raw copy may remain in the picture, while the next check shows that the name was escaped
    // rather than dropped.
    EXPECT_EQ(svg.find("<b>"), std::string::npos);
    EXPECT_NE(svg.find("&lt;b&gt;&amp;amp;&quot;&#39;x?y?"), std::string::npos) << svg;
  }
}

TEST(Plots, HeatmapHasACellPerSettingAndMarksTheFailedOnes) {
  struct Case {
    std::vector<double> cValues, widths;
    std::vector<std::optional<double>> values;
    std::size_t failed;
  };
  // There is one value per pair of C and width, 2 · 3 = 6 in the second case; with no widths there
  // is one value per C.
  const Case cases[] = {
      {{0.03125, 1, 8}, {}, {0.5, std::nullopt, 1.0}, 1},
      {{0.25, 0.3}, {10, 20, 40}, {0.1, 0.2, std::nullopt, 0.4, std::nullopt, 0.9}, 2},
      {{1}, {5}, {0.75}, 0},
  };
  for (const Case &c : cases) {
    const std::string svg = gridHeatmapSvg(c.cValues, c.widths, c.values, "std-dev", "grid");
    EXPECT_EQ(xmlProblem(svg), "");
    // The pattern leaves out the closing quote, so it counts ordinary and failed cells alike. The
    // second case gives 6 here, 2 failed, and 3 failed labels with the legend's.
    EXPECT_EQ(occurrences(svg, "class=\"cell"), c.values.size()) << svg;
    EXPECT_EQ(occurrences(svg, "class=\"cell failed\""), c.failed);
    // each failed cell says so; the legend names the mark once when there is one
    EXPECT_EQ(occurrences(svg, ">failed<"), c.failed + (c.failed > 0 ? 1 : 0));
    EXPECT_EQ(svg, gridHeatmapSvg(c.cValues, c.widths, c.values, "std-dev", "grid"));
  }
  const std::vector<std::optional<double>> values = {0.5, 0.875};
  const std::string svg = gridHeatmapSvg({0.03125, 0.3}, {}, values, "std-dev", "grid");
  // 0.03125 is 2^-5 and is labelled as a power with a raised exponent; 0.3 is no power of two and
  // stays decimal.
  EXPECT_NE(svg.find(">2<tspan dy=\"-6\" font-size=\"9\">-5</tspan>"), std::string::npos);
  EXPECT_NE(svg.find(">0.3<"), std::string::npos);
  EXPECT_NE(svg.find(">87.5%<"), std::string::npos);
  EXPECT_EQ(svg.find("std-dev"), std::string::npos); // a single row has no width axis
}

TEST(Plots, ConfusionHasACellPerPairAndANoneColumnOnlyWhenNeeded) {
  Confusion confusion(3);
  // Fills only the diagonal and below, 6 of the 9 pairs, so the count of 9 cells also shows that
  // pairs with a zero count are drawn.
  for (int t = 0; t < 3; ++t)
    for (int p = 0; p <= t; ++p)
      confusion.add(t, p);
  const std::vector<std::string> names = {"ALL", "AML", std::string(60, 'M')};
  std::string svg = confusionSvg(confusion, names, "held-out samples");
  EXPECT_EQ(xmlProblem(svg), "");
  EXPECT_EQ(occurrences(svg, "class=\"cell\""), 9u);
  EXPECT_EQ(svg.find("(none)"), std::string::npos);
  EXPECT_NE(svg.find("<title>" + names[2] + "</title>"), std::string::npos); // cut, whole on hover
  // A prediction of -1 means no class. One such sample adds a column across all three rows: 3 · 4
  // = 12 cells.
  confusion.add(1, -1);
  svg = confusionSvg(confusion, names, "held-out samples");
  EXPECT_EQ(occurrences(svg, "class=\"cell\""), 12u);
  EXPECT_NE(svg.find(">(none)<"), std::string::npos);
}

// rsvg-convert on PATH, or an empty text.
std::string findRenderer() {
  const char *path = std::getenv("PATH");
  // PATH may be unset, and a string stream cannot be built from a null pointer.
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/rsvg-convert";
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return "";
}

// The whole-number value of an attribute of the svg element.
long svgAttribute(const std::string &svg, const std::string &name) {
  // The leading space keeps "width" from matching the end of a longer name such as stroke-width.
  // The 3 added below skips that space, the '=' and the opening quote; strtol then stops at the
  // first character that is not a digit.
  const std::size_t at = svg.find(" " + name + "=\"", svg.find("<svg"));
  return std::strtol(svg.c_str() + at + name.size() + 3, nullptr, 10);
}

long bigEndian(const std::string &bytes, std::size_t at) {
  long value = 0;
  for (std::size_t k = at; k < at + 4; ++k)
    value = value * 256 + static_cast<unsigned char>(bytes[k]);
  return value;
}

TEST(Plots, RenderToPngsOfTheirSize) {
  const std::string renderer = findRenderer();
  if (renderer.empty())
    GTEST_SKIP() << "rsvg-convert is not installed";
  Confusion confusion(2);
  confusion.add(0, 0);
  confusion.add(1, 0);
  confusion.add(1, -1);
  const std::vector<RocPoint> curve = {{0, 0}, {0, 0.5}, {0.5, 1}, {1, 1}};
  const std::vector<std::optional<double>> values = {0.5, std::nullopt, 0.9, 1.0};
  // Besides ordinary pictures, these cover the degenerate ones: a curve without points whose area
  // is not a number, and a grid without settings. They too must render at their declared size.
  const std::string pictures[] = {
      rocCurveSvg(curve, 0.875, "ROC of " + kHostile),
      rocCurveSvg({}, std::nan(""), "no curve"),
      confusionSvg(confusion, {kHostile, "a class name far too long to be shown whole"}, "c"),
      gridHeatmapSvg({0.03125, 1234.5678901234567}, {0.5, 3}, values, "std-dev", "grid"),
      gridHeatmapSvg({}, {}, {}, "std-dev", "empty grid"),
  };
  TempDir dir;
  for (const std::string &svg : pictures) {
    const std::string in = dir.file("picture.svg"), out = dir.file("picture.png");
    writeFile(in, svg);
    // Every picture reuses the same two file names, so a PNG left by the previous round could pass
    // for this one's if the renderer wrote nothing.
    std::remove(out.c_str());
    const CommandResult r = runCommand(renderer, {"-o", out, in});
    ASSERT_EQ(r.exitStatus, 0) << r.err << svg;
    const std::string png = readFile(out);
    // A PNG begins with an 8-byte signature, then the header chunk's 4-byte length and 4-byte
    // type, then width at 16 and height at 20. 24 bytes are therefore the least that the reads
    // below need, and a shorter file must end the test here.
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(bigEndian(png, 16), svgAttribute(svg, "width"));
    EXPECT_EQ(bigEndian(png, 20), svgAttribute(svg, "height"));
  }
}

} // namespace
