// Matrices as labs export them (R's write.table both ways, pandas, GEO series matrix, GCT 1.2 and
// 1.3, CSV), written here byte for byte as those tools write them, read to the same names and
// values as the plain tab-delimited matrix by both readers; and the files that are refused, each
// with the line that says what was seen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/status.h"
#include "common/workers.h"
#include "expression/formats.h"
#include "expression/matrix_stream.h"
#include "expression/reader.h"
#include "support/files.h"

namespace {

// The plain form of every table below: a control row, a missing value (NA) and two samples.
const char *kPlain = "ID\tS1\tS2\nAFFX-Ctl\t1.5\t3\nG1\t-2\t0.25\nG2\tNA\t4\n";

// Both readers are reduced to this one form, so a single == compares names, values and the
// missing-cell count together. Values are grouped by sample: values[0][2] is the first sample's
// cell in the third row.
struct Table {
  std::vector<std::string> samples, rows;
  std::vector<std::vector<double>> values; // sample by sample
  // The NA of row G2 makes this 1 for the plain table, so an export that lost or doubled the
  // missing value would differ here even if every number matched.
  std::size_t nonNumbers = 0;
  bool operator==(const Table &) const = default;
};

// GoogleTest prints a Table through this when EXPECT_EQ fails. Values are not printed, so two
// tables that differ in values alone show the same text on both sides.
std::ostream &operator<<(std::ostream &out, const Table &t) {
  out << t.samples.size() << " samples, " << t.rows.size() << " rows, " << t.nonNumbers
      << " non-numbers:";
  for (const auto &name : t.samples)
    out << " [" << name << "]";
  for (const auto &name : t.rows)
    out << " (" << name << ")";
  return out;
}

// Results are appended to t, so the caller passes an empty Table. error is overwritten on success
// and failure alike.
int readWhole(const std::string &path, Table &t, std::string &error) {
  ExpressionMatrix m;
  const Status status = m.read(path.c_str());
  error = status.cause();
  for (int k = 0; k < m.nSamples; ++k) {
    t.samples.emplace_back(m.sampleNames[k]);
    // Each sample's values lie in one run of nGenes doubles, so a pointer pair copies the whole
    // column before m goes out of scope.
    t.values.emplace_back(m.samples[k], m.samples[k] + m.nGenes);
  }
  for (int g = 0; g < m.nGenes; ++g)
    t.rows.emplace_back(m.rowNames()[g]);
  t.nonNumbers = m.nonNumbers.count;
  return status.code();
}

// Gathers the blocks that next() hands out into the same sample-by-sample form as readWhole. As
// there, t must come in empty.
int readStreamed(const std::string &path, Table &t, std::string &error) {
  MatrixStream stream;
  Workers workers(1);
  int status = stream.open(path.c_str());
  for (int k = 0; status == STATUS_OK && k < stream.nSamples(); ++k)
    t.samples.emplace_back(stream.sampleNames()[k]);
  // One empty column per sample has to exist before the loop, which appends to values[k] by index.
  t.values.resize(t.samples.size());
  MatrixStream::Rows rows;
  // Testing status first keeps next() from being called after a failed open. The assignment inside
  // the condition lets a fault found partway through the rows end the loop and still be returned;
  // a block of zero rows with STATUS_OK is the normal end.
  while (status == STATUS_OK && (status = stream.next(rows, 2, workers)) == STATUS_OK &&
         rows.count > 0)
    for (int r = 0; r < rows.count; ++r) {
      t.rows.emplace_back(rows.names[r]);
      // A block holds its values row by row, so this turns them into columns: with two samples,
      // row 1 of sample 0 is at index 1 * 2 + 0 = 2.
      for (std::size_t k = 0; k < t.samples.size(); ++k)
        t.values[k].push_back(rows.values[r * t.samples.size() + k]);
    }
  error = stream.error();
  t.nonNumbers = stream.nonNumbers().count;
  return status;
}

// name becomes the suffix of the test's name, so it must be unique in its suite and hold only
// letters, digits or underscores.
struct Export {
  const char *name;
  std::string text;
};

class Exports : public testing::TestWithParam<Export> {};

// The plain file read whole is the reference for both readers. Every export is written under the
// same suffixless file name, so the format can only be told from the content.
TEST_P(Exports, ReadAsThePlainMatrixByBothReaders) {
  TempDir dir;
  Table plain, whole, streamed;
  std::string error;
  ASSERT_EQ(readWhole(dir.write("plain.txt", kPlain), plain, error), STATUS_OK) << error;
  const std::string path = dir.write("export", GetParam().text);
  ASSERT_EQ(readWhole(path, whole, error), STATUS_OK) << error;
  EXPECT_EQ(whole, plain);
  // Index [0][2] is the missing cell of G2 under S1. Its bits are compared because == would take
  // 0.0 and -0.0 for the same value.
  EXPECT_EQ(std::memcmp(&whole.values[0][2], &plain.values[0][2], sizeof(double)), 0);
  ASSERT_EQ(readStreamed(path, streamed, error), STATUS_OK) << error;
  EXPECT_EQ(streamed, plain);
}

void PrintTo(const Export &e, std::ostream *os) { *os << e.name; }

// Each text must give the same three rows, two samples and one missing value, whether that is
// spelled NA, null or an empty cell. Text outside the values must leave no trace: in Gct13 the
// desc column and the tissue and age lines become neither samples nor rows, and the empty
// description of G1 in Gct12 is not counted as missing.
INSTANTIATE_TEST_SUITE_P(
    Tools, Exports,
    testing::Values(
        // write.table(m, f, sep="\t"): the header one cell short, names quoted.
        Export{"RWriteTable",
               "\"S1\"\t\"S2\"\n\"AFFX-Ctl\"\t1.5\t3\n\"G1\"\t-2\t0.25\n\"G2\"\tNA\t4\n"},
        // write.table(m, f, sep="\t", col.names=NA)
        Export{"RWriteTableColNamesNA",
               "\"\"\t\"S1\"\t\"S2\"\n\"AFFX-Ctl\"\t1.5\t3\n\"G1\"\t-2\t0.25\n\"G2\"\tNA\t4\n"},
        // write.table(m, f, sep="\t", quote=FALSE)
        Export{"RUnquoted", "S1\tS2\nAFFX-Ctl\t1.5\t3\nG1\t-2\t0.25\nG2\tNA\t4\n"},
        // to_csv(f, sep="\t"): an empty index title, an empty cell for a missing value.
        Export{"Pandas", "\tS1\tS2\nAFFX-Ctl\t1.5\t3.0\nG1\t-2.0\t0.25\nG2\t\t4.0\n"},
        Export{"SeriesMatrix",
               "!Series_title\t\"A study\"\n!Series_geo_accession\t\"GSE1\"\n\n"
               "!Sample_title\t\"first\"\t\"second\"\n!series_matrix_table_begin\n"
               "\"ID_REF\"\t\"S1\"\t\"S2\"\n\"AFFX-Ctl\"\t1.5\t3\n\"G1\"\t-2\t0.25\n"
               "\"G2\"\tnull\t4\n!series_matrix_table_end\n"},
        Export{"SeriesMatrixCrlfEmptyCell",
               "!Series_title\t\"A\"\r\n!series_matrix_table_begin\r\n\"ID_REF\"\t\"S1\"\t\"S2\"\r\n"
               "\"AFFX-Ctl\"\t1.5\t3\r\n\"G1\"\t-2\t0.25\r\n\"G2\"\t\t4\r\n"
               "!series_matrix_table_end\r\n"},
        Export{"Gct12",
               "#1.2\n3\t2\nName\tDescription\tS1\tS2\nAFFX-Ctl\tcontrol\t1.5\t3\nG1\t\t-2\t0.25\n"
               "G2\tna\t\t4\n"},
        Export{"Gct13",
               "#1.3\n3\t2\t1\t2\nid\tdesc\tS1\tS2\ntissue\tna\tblood\tbone\nage\tna\t3\t4\n"
               "AFFX-Ctl\tc\t1.5\t3\nG1\tg\t-2\t0.25\nG2\tg\tNA\t4\n"},
        // write.csv(m, f)
        Export{"RWriteCsv",
               "\"\",\"S1\",\"S2\"\n\"AFFX-Ctl\",1.5,3\n\"G1\",-2,0.25\n\"G2\",NA,4\n"},
        Export{"CsvShortHeaderQuotedComma",
               "S1,\"S2\"\r\nAFFX-Ctl,1.5,3\r\nG1,-2,0.25\r\n\"G2\",,4\r\n"}),
    [](const auto &item) { return std::string(item.param.name); });

// errorPart is searched for inside the message, so it can leave out the scratch path, which the
// test does not know beforehand.
struct Refusal {
  const char *name;
  std::string text;
  std::string errorPart;
};

class Refusals : public testing::TestWithParam<Refusal> {};

// Both readers must refuse the file with the same code and the same words. Since each helper
// overwrites error, the second search sees only the streaming reader's message.
TEST_P(Refusals, NameWhatWasSeen) {
  TempDir dir;
  const std::string path = dir.write("matrix", GetParam().text);
  Table whole, streamed;
  std::string error;
  EXPECT_EQ(readWhole(path, whole, error), ERR_DATA_CORRUPTED);
  EXPECT_NE(error.find(GetParam().errorPart), std::string::npos) << error;
  EXPECT_EQ(readStreamed(path, streamed, error), ERR_DATA_CORRUPTED);
  EXPECT_NE(error.find(GetParam().errorPart), std::string::npos) << error;
}

void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

INSTANTIATE_TEST_SUITE_P(
    Files, Refusals,
    testing::Values(
        Refusal{"GctRowsDisagree", "#1.2\n3\t2\nName\tDescription\tS1\tS2\nG1\t\t1\t2\n",
                "GCT: the GCT dimensions line says 3 rows and 2 samples; the table holds 1 rows "
                "and 2 samples"},
        // Counts beyond the file (or beyond any integer) are refused at once, not counted out.
        Refusal{"GctColumnFieldsBeyondTheFile",
                "#1.3\n1\t1\t0\t999999999999999999\nid\tS1\nG1\t1\n",
                "GCT: the GCT dimensions line says 1 rows and 1 samples; the table holds 0 rows"},
        Refusal{"GctCountsBeyondAnyInteger",
                "#1.3\n1\t1\t0\t6666666666666666666666666\nid\tS1\nG1\t1\n",
                "GCT: line 2: GCT dimensions"},
        Refusal{"SeriesMatrixCut",
                "!Series_title\t\"A\"\n!series_matrix_table_begin\n\"ID_REF\"\t\"S1\"\nG1\t1\n",
                "GEO series matrix: no !series_matrix_table_end line"},
        Refusal{"DecimalComma", "ID;S1;S2\nG1;1,5;2\n",
                "CSV: line 2: '1,5' has a decimal comma; export the matrix with a dot"},
        Refusal{"CsvRagged", "ID,S1,S2\nG1,1,2\nG2,1\n", "CSV: line 3: 2 cells, expected 3"},
        Refusal{"Bzip2", std::string("BZh91AY&SY\x01\x02\n", 13), "is bzip2-compressed"},
        Refusal{"Xz", std::string("\xFD" "7zXZ\0\x04\n", 8), "is xz-compressed"},
        Refusal{"Zip", std::string("PK\x03\x04\x14\0\n", 7), "is zip-compressed"},
        Refusal{"Zstd", std::string("\x28\xB5\x2F\xFD\x04\n", 6), "is zstd-compressed"},
        Refusal{"Utf16", std::string("\xFF\xFEI\0D\0\t\0S\0\n\0", 12),
                "is UTF-16 text; convert it to UTF-8 first: iconv -f UTF-16 -t UTF-8"}),
    [](const auto &item) { return std::string(item.param.name); });

// The plain matrix is never rewritten, whatever its TAB runs: its text goes to the readers as is.
TEST(MatrixFormat, PlainTextStaysPlain) {
  // The second text has leading and doubled TABs, the third a header that names no sample, and the
  // last is empty, so a length of 0 must also give plain.
  for (const std::string &text : {std::string(kPlain), std::string("\tS1\t\tS2\n\tG1\t1\t\t2\n"),
                                 std::string("Gene\nG1\t1\n"), std::string("")}) {
    EXPECT_EQ(matrixFormat(text.data(), text.size()), MatrixFormat::plain) << text;
  }
}

} // namespace
