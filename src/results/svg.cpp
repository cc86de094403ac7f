/*
 * Builds SVG text: a Document collects elements in the order they are added, and finish wraps them
 * in the header and a white background. Escaping, counting and shortening all step through text
 * with the same UTF-8 decoder, so they agree on what one character is, even for invalid bytes. The
 * colour functions blend, print and judge colours whose channels run from 0 to 255. Attributes and
 * raw markup are written unchanged, so escaping them is up to the caller.
 */
#include "results/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace svg {

namespace {

// The UTF-8 sequence at the start of text: its bytes (1 for an invalid byte) and its code point,
// or -1 when it is no valid sequence or a character XML cannot hold.
struct Sequence {
  std::size_t bytes;
  long codePoint;
};

// XML 1.0 allows no control characters below 0x20 but tab, line feed and carriage return, and no
// surrogates, U+FFFE or U+FFFF, not even as escapes.
bool isXmlCharacter(long c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// text must not be empty, as its first byte is read at once. The lead byte gives the length, and
// each further byte adds six bits: C3 A9 gives 3 * 64 + 41 = 233, two bytes. Any failure reports a
// single byte, so that decoding resumes at the very next one.
Sequence nextSequence(std::string_view text) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(0);
  std::size_t size;
  long c;
  // The smallest code point that needs this many bytes; anything below it is an overlong form,
  // such as C0 80 for 0.
  long least;
  if (lead < 0x80)
    return {1, isXmlCharacter(lead) ? static_cast<long>(lead) : -1};
  if ((lead & 0xE0) == 0xC0) {
    size = 2, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    size = 3, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    size = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return {1, -1};
  }
  if (text.size() < size)
    return {1, -1};
  for (std::size_t k = 1; k < size; ++k) {
    if ((byte(k) & 0xC0) != 0x80)
      return {1, -1};
    c = (c << 6) | (byte(k) & 0x3F);
  }
  if (c < least || !isXmlCharacter(c)) // overlong forms, surrogates, beyond U+10FFFF
    return {1, -1};
  return {size, c};
}

} // namespace

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Sequence s = nextSequence(text);
    if (s.codePoint < 0)
      out += '?';
    else if (s.codePoint == '&')
      out += "&amp;";
    else if (s.codePoint == '<')
      out += "&lt;";
    else if (s.codePoint == '>')
      out += "&gt;";
    else if (s.codePoint == '"')
      out += "&quot;";
    else if (s.codePoint == '\'')
      out += "&#39;";
    else
      out.append(text.substr(0, s.bytes));
    text.remove_prefix(s.bytes);
  }
  return out;
}

std::string number(double value) {
  char text[48];
  // Rounding first lets a tiny negative value compare equal to 0 and print as "0" rather than
  // "-0".
  const double rounded = std::round(value * 100) / 100;
  std::snprintf(text, sizeof text, "%.2f", rounded == 0 ? 0.0 : rounded);
  std::string out = text;
  // The point stops the stripping, so zeros of the whole part survive: "100.00" becomes "100." and
  // then "100", and "12.50" becomes "12.5".
  out.erase(out.find_last_not_of('0') + 1);
  if (out.back() == '.')
    out.pop_back();
  return out;
}

// Counts code points, not bytes, with an invalid byte as one, matching the single "?" that escape
// writes for it.
std::size_t length(std::string_view text) {
  std::size_t characters = 0;
  for (; !text.empty(); ++characters)
    text.remove_prefix(nextSequence(text).bytes);
  return characters;
}

double textWidth(std::string_view text, double fontSize) {
  // An average sans-serif glyph is a little over half the font size wide; wide enough for digits
  // and most names, so that laid-out labels do not collide.
  return 0.6 * fontSize * static_cast<double>(length(text));
}

std::string shorten(std::string_view text, std::size_t maxChars) {
  if (length(text) <= maxChars || maxChars == 0)
    return std::string(maxChars == 0 ? std::string_view() : text);
  std::string out;
  // Keeps maxChars - 1 characters and leaves the last place to the ellipsis: "abcdef" at 4 gives
  // "abc…". The test above ensures that the text does not run out here.
  for (std::size_t k = 0; k + 1 < maxChars; ++k) {
    const std::size_t bytes = nextSequence(text).bytes;
    out.append(text.substr(0, bytes));
    text.remove_prefix(bytes);
  }
  return out + "\u2026";
}

std::string hex(Colour colour) {
  const auto channel = [](double v) {
    // Clamping holds each channel to two hex digits, which the buffer of seven characters and a
    // terminator relies on.
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0)));
  };
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", channel(colour.red), channel(colour.green),
                channel(colour.blue));
  return text;
}

// stops must not be empty. With five stops, t = 0.6 falls at position 2.4 and mixes stop 2 with
// 40% of the way to stop 3.
Colour ramp(std::span<const Colour> stops, double t) {
  // Written as a negated test so that NaN also takes the first colour instead of reaching the
  // index conversion.
  if (stops.size() == 1 || !(t > 0))
    return stops.front();
  // At t = 1 the index would be that of the last stop, and k + 1 would lie past the end.
  if (t >= 1)
    return stops.back();
  const double position = t * static_cast<double>(stops.size() - 1);
  const std::size_t k = static_cast<std::size_t>(position);
  const double f = position - static_cast<double>(k);
  const Colour &a = stops[k], &b = stops[k + 1];
  return {a.red + (b.red - a.red) * f, a.green + (b.green - a.green) * f,
          a.blue + (b.blue - a.blue) * f};
}

bool isLight(Colour colour) {
  // A weighted brightness in which green counts most: white gives 255 and is light, while (8, 69,
  // 148) gives about 60 and calls for white ink.
  return 0.299 * colour.red + 0.587 * colour.green + 0.114 * colour.blue > 150;
}

Document::Document(double width, double height) : width_(width), height_(height) {}

void Document::rect(double x, double y, double w, double h, std::string_view attributes) {
  body_ += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(w) +
           "\" height=\"" + number(h) + "\" ";
  body_.append(attributes);
  body_ += "/>\n";
}

void Document::line(double x1, double y1, double x2, double y2, std::string_view attributes) {
  body_ += "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) +
           "\" y2=\"" + number(y2) + "\" ";
  body_.append(attributes);
  body_ += "/>\n";
}

void Document::text(double x, double y, std::string_view attributes, std::string_view shown,
                    std::string_view whole) {
  std::string markup;
  // The full text becomes a title element, which browsers show as a tooltip, but only when it
  // differs from what is drawn.
  if (!whole.empty() && whole != shown)
    markup = "<title>" + escape(whole) + "</title>";
  textMarkup(x, y, attributes, markup + escape(shown));
}

// The markup is not escaped here, so plain text in it must have been through escape already.
void Document::textMarkup(double x, double y, std::string_view attributes,
                          std::string_view markup) {
  body_ += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\"";
  if (!attributes.empty())
    body_ += " ";
  body_.append(attributes);
  body_ += ">";
  body_.append(markup);
  body_ += "</text>\n";
}

void Document::raw(std::string_view element) {
  body_.append(element);
  body_ += "\n";
}

std::string Document::finish() const {
  const std::string w = number(width_), h = number(height_);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
         "\" viewBox=\"0 0 " + w + " " + h +
         "\" font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\">\n";
  // The background comes before the body, since it would otherwise paint over the whole picture.
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  out += body_;
  out += "</svg>\n";
  return out;
}

} // namespace svg
