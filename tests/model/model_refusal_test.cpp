// Model files holding what the library never writes: kernel parameters out of their registry
// row's range, flags other than 0 and 1, bytes after the body, a body that does not match its
// crc32 line. Each is refused as corrupt (20) with one cause line naming the field and the value;
// the crafted files of these rows are also seeds of the model_reader fuzz target.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <string>

#include "common/status.h"
#include "kernels/dot_family.h"
#include "model/model_fixture.h"
#include "model/one_vs_one.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The body after the kernel's parameters: no support vector, dimension 1, bias 0.
Bytes &noVectors(Bytes &b) { return b.i32(0).i32(1).f64(0); }

std::string kernel(std::int32_t type, Bytes parameters) {
  Bytes b;
  return noVectors(b.u8(0).u8(0).i32(type).text(parameters.data)).data;
}

std::string gaussian(double stdDev) { return kernel(2, Bytes().f64(stdDev)); }
std::string user(const std::string &width) { return kernel(4, Bytes().text(width + "\n")); }
std::string polynomial(std::int32_t degree, double scale = 1, double shift = 1) {
  return kernel(1, Bytes().i32(degree).f64(scale).f64(shift));
}
std::string sigmoid(double scale, double shift) { return kernel(3, Bytes().f64(scale).f64(shift)); }
std::string flags(std::uint8_t regression, std::uint8_t sparse) {
  Bytes b;
  return noVectors(b.u8(regression).u8(sparse).i32(0)).data;
}

// A one-vs-one model of three classes whose third pair has the given sparse flag.
std::string threeClasses(std::uint8_t lastSparseFlag) {
  Bytes b;
  b.text("# classes\tA\tB\tC\n").u8(0).u8(0).i32(kOneVsOneCode).i32(3);
  for (int pair = 0; pair < 3; ++pair)
    noVectors(b.u8(0).u8(pair == 2 ? lastSparseFlag : 0).i32(0));
  return b.data;
}

// A dense dot model of two support vectors of dimension 2, as the library writes it.
std::string written(const TempDir &dir) {
  ModelFixture f;
  f.dense({{1, 2}, {-0.5, 3}}, {0, 1}, {0.25, -1}, 0.5);
  f.use<DotKernel>();
  EXPECT_EQ(f.svm.writeModel(dir.file("written"), nullptr, nullptr), STATUS_OK);
  return readBytes(dir.file("written"));
}

// The file without its crc32 line: a model from a writer that does not add one.
std::string withoutChecksum(const std::string &file) {
  const std::size_t line = file.find("# crc32\t");
  return file.substr(0, line) + file.substr(file.find('\n', line) + 1);
}

struct Refusal {
  const char *name;
  std::string bytes;
  std::string cause; // the line's text after "PATH: "
};

} // namespace

TEST(ModelRefusal, ParametersTheTrainerNeverWritesAreCorrupt) {
  TempDir dir;
  const std::string model = written(dir);
  const std::string plain = withoutChecksum(model);
  const Refusal rows[] = {
      {"std-dev 0", gaussian(0), "kernel parameter std-dev is 0, not a finite number above 0"},
      {"std-dev NaN", gaussian(kNaN),
       "kernel parameter std-dev is nan, not a finite number above 0"},
      {"std-dev inf", gaussian(kInf),
       "kernel parameter std-dev is inf, not a finite number above 0"},
      {"std-dev negative", gaussian(-2),
       "kernel parameter std-dev is -2, not a finite number above 0"},
      {"std-dev whose gamma overflows", gaussian(1e-300),
       "kernel parameter std-dev is 1e-300, which the kernel keeps as 0, not a finite number above "
       "0"},
      {"width abc", user("abc"), "kernel parameter width is 'abc', not a finite number above 0"},
      {"width empty", user(""), "kernel parameter width is '', not a finite number above 0"},
      {"width with text after it", user("2.5xyz"),
       "kernel parameter width is '2.5xyz', not a finite number above 0"},
      {"width nan", user("nan"), "kernel parameter width is 'nan', not a finite number above 0"},
      {"width 0", user("0"), "kernel parameter width is '0', not a finite number above 0"},
      {"width whose gamma overflows", user("1e-200"),
       "kernel parameter width is '1e-200', which the kernel keeps as '0', not a finite number "
       "above 0"},
      {"degree 0", polynomial(0), "kernel parameter degree is 0, below its limit 1"},
      {"degree INT_MIN", polynomial(INT_MIN),
       "kernel parameter degree is -2147483648, below its limit 1"},
      {"degree 1001", polynomial(1001), "kernel parameter degree is 1001, above its limit 1000"},
      {"polynomial scale -inf", polynomial(2, -kInf),
       "kernel parameter scale is -inf, not a finite number"},
      {"sigmoid scale NaN", sigmoid(kNaN, 1), "kernel parameter scale is nan, not a finite number"},
      {"sigmoid shift inf", sigmoid(1, kInf), "kernel parameter shift is inf, not a finite number"},
      {"regression flag 2", flags(2, 0), "the regression flag is 2, not 0 or 1"},
      {"sparse flag 255", flags(0, 255), "the sparse flag is 255, not 0 or 1"},
      {"a pair's sparse flag 7", threeClasses(7), "the sparse flag is 7, not 0 or 1"},
      {"bytes after the body", gaussian(1) + "x", "1 bytes after the model's body"},
      {"a model twice, without crc32 line", plain + plain,
       std::to_string(plain.size()) + " bytes after the model's body"},
      {"a pair model and more", threeClasses(0) + std::string(8, '\0'),
       "8 bytes after the model's body"},
  };
  for (const Refusal &row : rows) {
    SCOPED_TRACE(row.name);
    writeBytes(dir.file("model"), row.bytes);
    const FatalError e = fatalOf([&] { readClassModel(dir.file("model")); });
    EXPECT_EQ(e.status(), ERR_DATA_CORRUPTED);
    EXPECT_EQ(e.text(), statusMessage(ERR_DATA_CORRUPTED));
    EXPECT_EQ(e.detail(), dir.file("model") + ": " + row.cause);
  }
}

// The crc32 line the writer adds is checked when present: a change to the body that leaves it
// readable is told as damage, a malformed or second line is corrupt, and a model without the line
// reads as before.
TEST(ModelRefusal, ABodyThatDoesNotMatchItsChecksumIsDamaged) {
  TempDir dir;
  const std::string model = written(dir);
  const std::string damaged = ": the model file is damaged: its body's CRC-32 is ";
  const std::size_t crcLine = model.find("# crc32\t");
  const std::size_t body = model.find('\n', crcLine) + 1;
  std::string lastBit = model;
  lastBit.back() ^= 0x01; // the last value of the last support vector
  std::string bias = model;
  bias[body + 2 + 4 + 4 + 4] ^= 0x80; // flags, kernel type, counts, then the bias's first byte
  std::string type = model;
  type[body + 5] ^= 0x40; // the kernel type's last byte: a type no kernel has
  std::string secondLine = model;
  secondLine.insert(crcLine, model.substr(crcLine, body - crcLine));
  std::string upperCase = model;
  upperCase.replace(crcLine, body - crcLine, "# crc32\tABCDEF12\n");
  const struct {
    const char *name;
    std::string bytes;
    std::string causeStart;
  } rows[] = {
      {"a support vector's bit flipped", lastBit, damaged},
      {"a bias bit flipped", bias, damaged},
      {"the kernel type flipped", type, ": the model file is damaged: kernel type 1073741824 is"},
      {"two crc32 lines", secondLine, ": a second crc32 line"},
      {"upper-case digits", upperCase,
       ": crc32 line without 8 lowercase hex digits: # crc32\tABCDEF12"},
      {"a model twice", model + model, ": " + std::to_string(model.size()) + " bytes after"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    writeBytes(dir.file("model"), row.bytes);
    StandardSVM m;
    const FatalError e = fatalOf([&] { m.readModel(dir.file("model")); });
    EXPECT_EQ(e.status(), ERR_DATA_CORRUPTED);
    EXPECT_EQ(e.detail().rfind(dir.file("model") + row.causeStart, 0), 0u) << e.detail();
    EXPECT_FALSE(m.modelReady);
  }

  const double x[] = {0.75, -2};
  StandardSVM checked, plain;
  writeBytes(dir.file("plain"), withoutChecksum(model));
  checked.readModel(dir.file("written"));
  plain.readModel(dir.file("plain"));
  EXPECT_EQ(checked.decision(x), plain.decision(x));
  EXPECT_TRUE(checked.modelReady && plain.modelReady);
}

// A model may declare any dimension when it stores no vector: nothing is sized from it when it is
// read (the 34 bytes below), and a matrix refuses it when it is used.
TEST(ModelRefusal, ADimensionWithoutVectorsAllocatesNothing) {
  TempDir dir;
  const std::string bytes =
      Bytes().text("# 34 bytes!\n").u8(0).u8(0).i32(0).i32(0).i32(INT_MAX).f64(1).data;
  ASSERT_EQ(bytes.size(), 34u);
  writeBytes(dir.file("model"), bytes);
  const ClassModel model = readClassModel(dir.file("model"));
  ASSERT_EQ(model.machines.size(), 1u);
  EXPECT_EQ(model.machines[0]->dim, INT_MAX);
  EXPECT_TRUE(model.machines[0]->loadedValues.empty());

  // Written back with its crc32 line (over a body read in parts, some of them empty), it reads.
  ASSERT_EQ(model.machines[0]->writeModel(dir.file("again"), nullptr, nullptr), STATUS_OK);
  EXPECT_EQ(readClassModel(dir.file("again")).machines[0]->dim, INT_MAX);
}

// Examples of dimension 0 are written as empty records, which the crc32 line sums as nothing.
TEST(ModelRefusal, RecordsOfNoValuesKeepTheChecksum) {
  TempDir dir;
  ModelFixture f;
  f.dense({{}, {}}, {0, 1}, {0.5, -0.5}, 0.25);
  f.use<DotKernel>();
  ASSERT_EQ(f.svm.writeModel(dir.file("m"), nullptr, nullptr), STATUS_OK);
  StandardSVM m;
  m.readModel(dir.file("m"));
  EXPECT_EQ(m.n_sv, 2);
  EXPECT_EQ(m.dim, 0);
}
