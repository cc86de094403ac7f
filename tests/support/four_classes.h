// Test support: a small generated study of four classes for end-to-end tests of one-vs-one
// training, gene weights and selection. Gene G3 separates the classes (class c of A, B, C, D lies
// near 2c − 3); G1, G2, G4, G5 and G6 are noise from a fixed formula, the same on every run.
#pragma once

#include <cstdio>
#include <string>

struct FourClassStudy {
  std::string matrix; // Gene, then samples A1 B1 C1 D1 A2 … (perClass of each class)
  std::string labels; // every sample with its class
};

inline FourClassStudy fourClassStudy(int perClass) {
  const char classes[] = "ABCD";
  FourClassStudy study{"Gene", ""};
  for (int i = 0; i < 4 * perClass; ++i) {
    char sample[16];
    std::snprintf(sample, sizeof sample, "%c%d", classes[i % 4], i / 4 + 1);
    study.matrix.append("\t").append(sample);
    study.labels.append(sample).append("\t").append(1, classes[i % 4]).append("\n");
  }
  study.matrix += "\n";
  char cell[32];
  for (int g = 1; g <= 6; ++g) {
    std::snprintf(cell, sizeof cell, "G%d", g);
    study.matrix += cell;
    for (int i = 0; i < 4 * perClass; ++i) {
      const double noise = (((i + 3) * (g + 5) * 37) % 101) / 50.0 - 1; // -1 … 1
      const double value = g == 3 ? 2 * (i % 4) - 3 + 0.4 * noise : noise;
      std::snprintf(cell, sizeof cell, "\t%.3f", value);
      study.matrix += cell;
    }
    study.matrix += "\n";
  }
  return study;
}
