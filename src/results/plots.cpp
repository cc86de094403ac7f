#include "results/plots.h"

// Placeholder pictures until the drawings land: an empty, valid SVG document.
namespace {
std::string emptyPicture() {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"></svg>\n";
}
} // namespace

std::string rocCurveSvg(std::span<const RocPoint>, double, const std::string &) {
  return emptyPicture();
}
std::string confusionSvg(const Confusion &, const std::vector<std::string> &,
                         const std::string &) {
  return emptyPicture();
}
std::string gridHeatmapSvg(const std::vector<double> &, const std::vector<double> &,
                           std::span<const std::optional<double>>, const std::string &,
                           const std::string &) {
  return emptyPicture();
}
