// What the pictures (results/plots.h) are written with: SVG as plain text. Text is escaped so that
// any name is safe inside an element or a quoted attribute, numbers are printed with a fixed
// precision so that the same picture is always the same bytes, widths of text are estimated for
// laying labels out (no font is measured), and colours are mixed along a ramp.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace svg {

// The text with & < > " ' escaped; bytes that are not valid UTF-8 and control characters that
// XML cannot hold become '?'.
std::string escape(std::string_view text);

// A coordinate or length: at most two decimals, trailing zeros dropped, never "-0".
std::string number(double value);

// The text's characters (code points, each invalid byte one) and its rough width in pixels in a
// sans-serif font of that size.
std::size_t length(std::string_view text);
double textWidth(std::string_view text, double fontSize);

// The text cut to at most maxChars characters (never inside one), ending in "…" when cut.
std::string shorten(std::string_view text, std::size_t maxChars);

struct Colour {
  double red, green, blue; // 0 to 255
};

// "#rrggbb".
std::string hex(Colour colour);

// The colour at t (clamped to [0, 1]) along stops spaced evenly from 0 to 1.
Colour ramp(std::span<const Colour> stops, double t);

// Whether dark text reads better than white on the colour.
bool isLight(Colour colour);

// A document built element by element; attributes are written by the caller as text.
class Document {
public:
  Document(double width, double height);

  void rect(double x, double y, double w, double h, std::string_view attributes);
  void line(double x1, double y1, double x2, double y2, std::string_view attributes);
  // A text element holding the plain text, escaped; when shown is not text itself (a shortened
  // name), the whole text is its tooltip.
  void text(double x, double y, std::string_view attributes, std::string_view shown,
            std::string_view whole = {});
  // A text element around markup the caller built (tspans of escaped text).
  void textMarkup(double x, double y, std::string_view attributes, std::string_view markup);
  void raw(std::string_view element);

  double width() const { return width_; }
  double height() const { return height_; }
  // The whole document, ending with a newline.
  std::string finish() const;

private:
  double width_, height_;
  std::string body_;
};

} // namespace svg
