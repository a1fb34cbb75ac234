// The multivariate table, its stored record and the CSV loader, seen from
// outside the engine: scripts/mvd_oracle.py writes the CSV files, models
// the loader with re.fullmatch and numpy, decodes the stored records with
// plyvel and struct, and counts rows with pandas.
#include <cfloat>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/multivariatedata/multivariatedata.h"
#include "foundation/multivariatedata/mvdloader.h"
#include "foundation/multivariatedata/vfserialisation.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbtestdatabase.h"
#include "support/logcapture.h"
#include "support/messageboxrecorder.h"
#include "support/storecontents.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::LogCapture;
using TestSupport::ShellQuote;

// Each name serves as the CSV file's stem, the experiment and the table name. The last one has a
// dot of its own, so its file is scan.final.csv and the stem must keep "scan.final".
const char* const k_cases[] = {"crlf_header",    "mixed_kinds",         "exponent_minus",  "exponent_plus",
                               "bare_signs",     "two_columns",         "three_columns",   "four_cell_gap",
                               "final_line_feed", "text_final_line_feed", "header_only",    "header_only_line_feed",
                               "empty",          "twelve_rows",         "counters",        "markers_only",
                               "short_line",     "stray_quotes",        "more_names",      "fewer_names",
                               "scan.final"};

// Gives a test its own file folder and database, and runs the Python oracle against either.
// Oracle() closes and reopens the database around the script, so a test can call it between engine
// steps.
class MultivariateDataTest : public ::testing::Test {
 protected:
  ProjectIO::DBAccessor& Db() { return m_db.Accessor(); }

  // The oracle's answer while the engine has the folder closed: "ok" or its
  // complaints.
  std::string Oracle(const std::string& arguments) {
    // A LevelDB folder can be open in one process at a time, so the script could not open it while
    // the engine holds it.
    Db().Close();
    std::string output;
    const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                   ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                              "/mvd_oracle.py") +
                                                   " " + arguments + " 2>&1",
                                               &output);
    // Reopened before the status is looked at, so the database is usable again even when the
    // script failed.
    EXPECT_TRUE(Db().Open(false, false));
    return status == 0 ? std::string("ok") : "exit " + std::to_string(status) + ":\n" + output;
  }
  fs::path Cases() {
    const fs::path folder = m_files / "cases";
    fs::create_directories(folder);
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function returning
    // void.
    EXPECT_EQ(Oracle("cases " + ShellQuote(folder.string())), "ok");
    return folder;
  }
  // Stores `text` as a CSV file and imports it into experiment `experiment`.
  bool Ingest(const std::string& experiment, const std::string& name, const std::string& text) {
    // The file's stem names the table: "t.csv" imported into experiment "e" is stored under
    // "e::multivariateData::t".
    const fs::path file = m_files / name;
    TestSupport::WriteFileBytes(file, text);
    Db().GetExperimentName() = experiment;
    return MVD::Loader::IngestFromCSV(Db(), file, true);
  }
  // Takes the full key with its experiment prefix, unlike LoadFromDB, which works from the current
  // experiment name and the bare table name.
  std::string StoredRecord(const std::string& key) {
    std::string bytes;
    EXPECT_TRUE(Db().GetRaw(key, bytes)) << key;
    return bytes;
  }

  TestSupport::TempDir m_files;
  TestDatabase m_db;
};

// static_cast checks nothing at run time, so the type is compared first and a mismatch is
// reported. The reference points into a column the table holds, so the table must outlive it.
const MultivariateFloatColumn& FloatColumn(const MultivariateTable& table, std::size_t i) {
  EXPECT_EQ(table.GetColumns().at(i)->GetType(), MultivariateColumn::Float);
  return static_cast<const MultivariateFloatColumn&>(*table.GetColumns().at(i));
}
const MultivariateTextColumn& TextColumn(const MultivariateTable& table, std::size_t i) {
  EXPECT_EQ(table.GetColumns().at(i)->GetType(), MultivariateColumn::Text);
  return static_cast<const MultivariateTextColumn&>(*table.GetColumns().at(i));
}

// ---------------------------------------------------------------------------
// Cell forms

TEST_F(MultivariateDataTest, CellFormsMatchWhatPythonsFullMatchAccepts) {
  const fs::path file = m_files / "cells.txt";
  ASSERT_EQ(Oracle("cells " + ShellQuote(file.string())), "ok");
  std::istringstream lines(TestSupport::ReadFileBytes(file));
  std::string line;
  std::size_t cells = 0;
  while (std::getline(lines, line)) {
    // A line is the cell, a tab and three flags at positions 0, 2 and 4, with one separator
    // character between them.
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string cell = line.substr(0, tab);
    const std::string flags = line.substr(tab + 1);
    SCOPED_TRACE("cell \"" + cell + "\"");
    EXPECT_EQ(MultivariateCells::IsFloat(cell), flags[0] == '1');
    EXPECT_EQ(MultivariateCells::IsInt(cell), flags[2] == '1');
    EXPECT_EQ(MultivariateCells::IsNumericKind(cell), flags[4] == '1');
    ++cells;
  }
  // Guards against a short or empty listing, which would let the loop pass having compared little.
  EXPECT_GE(cells, 4000u);
}

TEST_F(MultivariateDataTest, AMegabyteOfDigitsIsOneCellNotAStackOverflow) {
  // 1,048,576 zeros and a final 1 make a very long cell whose value is still exactly 1. Matching
  // that recursed once per character could exhaust the stack.
  const std::string digits = std::string(1 << 20, '0') + "1";
  EXPECT_TRUE(MultivariateCells::IsNumericKind(digits));
  MultivariateFloatColumn floats;
  floats.AddValue("0", digits);
  EXPECT_EQ(floats.GetValues().at("0"), 1.0f);
  MultivariateIntColumn ints;
  ints.AddValue("0", "-" + digits);
  EXPECT_EQ(ints.GetValues().at("0"), -1);
  // Through the loader: a first row of such cells makes float columns.
  EXPECT_TRUE(Ingest("big", "big.csv", "a,b,c\n" + digits + "," + digits + ",x\n"));
  const MultivariateTable table = MultivariateData::LoadFromDB(Db(), "big");
  ASSERT_EQ(table.GetColumns().size(), 3u);
  EXPECT_EQ(FloatColumn(table, 1).GetValues().at("0"), 1.0f);
}

// ---------------------------------------------------------------------------
// Columns

TEST_F(MultivariateDataTest, IntValuesOfEveryKind) {
  MultivariateFloatColumn floats;
  floats.AddValue("a", "2.9");
  floats.AddValue("b", "-2.9");
  floats.AddValue("c", "marker");
  floats.AddValue("d", "3000000000");
  MultivariateIntColumn ints;
  ints.AddValue("a", "-17");
  ints.AddValue("b", "x");
  MultivariateTextColumn texts;
  texts.AddValue("a", "12abc");
  texts.AddValue("b", "abc");
  texts.AddValue("c", "99999999999");
  texts.AddValue("d", " -4");
  struct Case {
    // Points at the columns above without owning them.
    const MultivariateColumn* column;
    std::string key;
    int value;       // when no error is expected
    std::string error;  // what() of the expected exception
  };
  // Floats are cut towards zero (2.9 gives 2, -2.9 gives -2); a marker, or a number beyond int
  // such as 3000000000, gives INT_MIN. Texts follow std::stoi: leading blanks are skipped and
  // "12abc" stops at 12, but "abc" and an overflowing number throw. An unknown key throws for
  // every kind.
  const Case cases[] = {
      {&floats, "a", 2, ""},
      {&floats, "b", -2, ""},
      {&floats, "c", INT_MIN, ""},
      {&floats, "d", INT_MIN, ""},
      {&floats, "zz", 0, "Value not found"},
      {&ints, "a", -17, ""},
      {&ints, "b", INT_MIN, ""},
      {&ints, "zz", 0, "Value not found"},
      {&texts, "a", 12, ""},
      {&texts, "d", -4, ""},
      {&texts, "b", 0, "stoi"},
      {&texts, "c", 0, "stoi"},
      {&texts, "zz", 0, "Value not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.column->GetType()) + " key " + c.key);
    if (c.error.empty()) {
      EXPECT_EQ(c.column->GetIntValue(c.key), c.value);
      continue;
    }
    // Caught by hand because the message is checked too. std::logic_error is the common base of
    // invalid_argument and out_of_range, so one handler serves all these cases.
    try {
      c.column->GetIntValue(c.key);
      ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
    }
  }
  // The text errors are the library's own kinds.
  EXPECT_THROW(texts.GetIntValue("b"), std::invalid_argument);
  EXPECT_THROW(texts.GetIntValue("c"), std::out_of_range);
}

TEST_F(MultivariateDataTest, RangesCountersAndClearing) {
  MultivariateTextColumn texts;
  for (const char* text : {"a", "b", "a"}) texts.AddValue(std::to_string(texts.GetValueCount()), text);
  // The counter is the number of repeats after the first occurrence: "a" was added twice and has
  // 1, "b" once and has 0. The maximum is instead the number of distinct texts less one, here 2 -
  // 1 = 1.
  EXPECT_EQ(texts.GetDistinctValues(), (std::map<std::string, std::int32_t>{{"a", 1}, {"b", 0}}));
  EXPECT_EQ(texts.GetMax(), 1.0f);
  EXPECT_EQ(texts.GetMin(), 0.0f);
  // Replacing a row's text keeps the old text's counter.
  texts.AddValue("0", "c");
  EXPECT_EQ(texts.GetDistinctValues().at("a"), 1);
  // "a", "b" and "c" are now known, so the maximum is 3 - 1 = 2, although the largest counter is
  // still 1.
  EXPECT_EQ(texts.GetMax(), 2.0f);

  MultivariateFloatColumn markers;
  markers.AddValue("0", "x");
  markers.AddValue("1", "1.5E+3");
  // Neither "x" nor "1.5E+3" widens the range, so a column holding nothing but such cells reports
  // a maximum below its minimum. A column with no values reports 0 for both.
  EXPECT_EQ(markers.GetMax(), -FLT_MAX);
  EXPECT_EQ(markers.GetMin(), FLT_MAX);
  MultivariateFloatColumn empty;
  EXPECT_EQ(empty.GetMax(), 0.0f);
  EXPECT_EQ(empty.GetMin(), 0.0f);
  markers.SetName("kept");
  // Clearing drops the values and returns the range to 0, but the name stays.
  markers.Clear();
  EXPECT_EQ(markers.GetValueCount(), 0u);
  EXPECT_EQ(markers.GetName(), "kept");
  EXPECT_EQ(markers.GetMax(), 0.0f);
  texts.Clear();
  EXPECT_TRUE(texts.GetDistinctValues().empty());
}

TEST_F(MultivariateDataTest, CopiesOfATableShareTheirColumns) {
  auto column = std::make_shared<MultivariateFloatColumn>();
  MultivariateTable table("t", {column, std::make_shared<MultivariateTextColumn>()});
  EXPECT_FALSE(table.IsChanged());
  EXPECT_EQ(table.GetColumnTypes(), (std::vector<std::int32_t>{0, 2}));
  MultivariateTable copy;
  copy = table;
  // Three cells meet two columns, so the third is dropped. The row lands in the shared column and
  // is visible through the original table, while the changed flag belongs to the copy alone.
  copy.AddRow("5", {"4.5", "x", "dropped"});
  EXPECT_TRUE(copy.IsChanged());
  EXPECT_FALSE(table.IsChanged());
  EXPECT_EQ(column->GetValues().at("5"), 4.5f);
  copy.SetChanged(false);
  EXPECT_FALSE(copy.IsChanged());
}

// ---------------------------------------------------------------------------
// The loader and the stored records

TEST_F(MultivariateDataTest, EveryEdgeCaseStoresTheRecordPythonExpects) {
  const fs::path folder = Cases();
  TestSupport::MessageBoxRecorder boxes;
  std::string results;
  std::size_t refused = 0;
  for (const char* name : k_cases) {
    // An experiment for each case keeps the records apart, as both the table and the row count are
    // stored under the experiment's prefix.
    Db().GetExperimentName() = name;
    const bool stored = MVD::Loader::IngestFromCSV(Db(), folder / (std::string(name) + ".csv"), true);
    refused += stored ? 0 : 1;
    // One line for each case, the name and 1 or 0 for stored or refused, is handed to the oracle's
    // check along with the database and the CSV folder.
    results += std::string(name) + " " + (stored ? "1" : "0") + "\n";
  }
  // Two columns and a header with a final line feed.
  EXPECT_EQ(refused, 2u);
  // Fatal on a mismatch, because the loop and its indexing rely on this count.
  ASSERT_EQ(boxes.Texts().size(), 2u);
  for (std::size_t i = 0; i < boxes.Texts().size(); ++i) {
    EXPECT_EQ(boxes.Titles()[i], "Notification");
    EXPECT_EQ(boxes.Texts()[i], "CSV must contain at least 3 columns, delimited by commas.\n");
  }
  const fs::path listing = m_files / "results.txt";
  TestSupport::WriteFileBytes(listing, results);
  EXPECT_EQ(Oracle("check " + ShellQuote(m_db.Folder().string()) + " " + ShellQuote(listing.string()) + " " +
                   ShellQuote(folder.string())),
            "ok");

  // Read back, the k-th stored value has the row key "k": row "2" of the
  // twelve holds the row that had key "10".
  Db().GetExperimentName() = "twelve_rows";
  const MultivariateTable twelve = MultivariateData::LoadFromDB(Db(), "twelve_rows");
  ASSERT_EQ(twelve.GetColumns().size(), 3u);
  EXPECT_EQ(twelve.GetName(), "twelve_rows");
  EXPECT_FALSE(twelve.IsChanged());
  // Row keys are strings and sort as text: "0", "1", "10", "11", "2" and so on up to "9". Position
  // 2 therefore holds row 10 and position 11 holds row 9.
  EXPECT_EQ(twelve.GetColumns()[0]->GetIntValue("2"), 10);
  EXPECT_EQ(twelve.GetColumns()[1]->GetIntValue("2"), 20);
  EXPECT_EQ(TextColumn(twelve, 2).GetValues().at("2"), "n10");
  EXPECT_EQ(twelve.GetColumns()[0]->GetIntValue("11"), 9);
  // The gap left by a skipped line closes on reading.
  Db().GetExperimentName() = "four_cell_gap";
  const MultivariateTable gap = MultivariateData::LoadFromDB(Db(), "four_cell_gap");
  EXPECT_EQ(FloatColumn(gap, 2).GetValues(), (std::map<std::string, float>{{"0", 3.0f}, {"1", 10.0f}}));
  // No such table: the empty one.
  EXPECT_TRUE(MultivariateData::LoadFromDB(Db(), "nothing").GetColumns().empty());
}

TEST_F(MultivariateDataTest, AFileThatDoesNotOpenStoresNothing) {
  // A snapshot of the store's contents, so that a stray entry under an unexpected key would show
  // up as well.
  const auto before = TestSupport::StoreContents(Db());
  LogCapture log;
  // One path names no file, the other names a folder.
  for (const fs::path& path : {m_files / "missing.csv", m_files.Path()}) {
    // Cleared for each path, or the first path's warning would satisfy the check for the second.
    log.Clear();
    EXPECT_FALSE(MVD::Loader::IngestFromCSV(Db(), path, true)) << path;
    EXPECT_TRUE(log.Has("W: Path provided to MVD::Loader::IngestFromCSV could not be used to open file."))
        << path << "\n" << log.Text();
  }
  EXPECT_EQ(TestSupport::StoreContents(Db()), before);
  // A cell whose number is out of the float range throws, and nothing is stored.
  EXPECT_THROW(Ingest("default", "huge.csv", "a,b,c\n1,2,3\n" + std::string(40, '9') + ",1,1"), std::out_of_range);
  // Forty nines are about 1e40, above the float maximum of about 3.4e38. The row before was good,
  // so this also shows that rows read ahead of the failure are not kept.
  EXPECT_EQ(TestSupport::StoreContents(Db()), before);
}

TEST_F(MultivariateDataTest, ARecordWrittenByPythonIsRead) {
  ASSERT_EQ(Oracle("write " + ShellQuote(m_db.Folder().string())), "ok");
  Db().GetExperimentName() = "py";
  const MultivariateTable table = MultivariateData::LoadFromDB(Db(), "fromPython");
  EXPECT_EQ(table.GetName(), "fromPython");
  ASSERT_EQ(table.GetColumns().size(), 3u);
  EXPECT_EQ(FloatColumn(table, 0).GetValues(), (std::map<std::string, float>{{"0", 2.5f}, {"1", -1.0f}, {"2", 8.0f}}));
  EXPECT_EQ(FloatColumn(table, 0).GetName(), "x");
  EXPECT_EQ(FloatColumn(table, 0).GetMax(), 8.0f);
  ASSERT_EQ(table.GetColumns()[1]->GetType(), MultivariateColumn::Int);
  EXPECT_EQ(table.GetColumns()[1]->GetIntValue("1"), -7);
  EXPECT_EQ(table.GetColumns()[1]->GetMin(), -7.0f);
  // Any code but 0 and 1 is text.
  EXPECT_EQ(TextColumn(table, 2).GetValues(),
            (std::map<std::string, std::string>{{"0", "b"}, {"1", "a"}, {"2", "b"}}));
  // The texts arrive as b, a, b, so "b" has one repeat and "a" none, the same counters that adding
  // them one by one gives.
  EXPECT_EQ(TextColumn(table, 2).GetDistinctValues(), (std::map<std::string, std::int32_t>{{"a", 0}, {"b", 1}}));
  // Written again, the record keeps its bytes, the code 7 too.
  const std::string original = StoredRecord("py::multivariateData::fromPython");
  Db().PutValue("py::multivariateData::again", table);
  // The table has to carry the type code it was read with: writing the text column's usual code 2
  // in place of 7 would change the bytes.
  EXPECT_EQ(StoredRecord("py::multivariateData::again"), original);
}

// ---------------------------------------------------------------------------
// Damaged records

TEST_F(MultivariateDataTest, DamagedRecordsAreRefusedWithTheirKey) {
  ASSERT_TRUE(Ingest("e", "t.csv", "x,label,z\n1,a,2\n3,b,4\n5,a,6"));
  const std::string key = "e::multivariateData::t";
  const std::string record = StoredRecord(key);
  const auto put = [&](const std::string& bytes) { ASSERT_TRUE(Db().PutRaw(key, bytes)); };
  // The expected line stops at the opening bracket, so the reason after it may differ from one
  // kind of damage to the next.
  const std::string line = "E: The annotation record \"" + key + "\" is damaged (";
  const auto refused = [&](const std::string& what) {
    // A fresh capture for each attempt makes the count of exactly one error line apply to this
    // load alone.
    LogCapture log;
    const MultivariateTable table = MultivariateData::LoadFromDB(Db(), "t");
    EXPECT_TRUE(table.GetColumns().empty()) << what;
    EXPECT_EQ(log.Count(line), 1u) << what << "\n" << log.Text();
  };
  // Covers every shorter length, from the empty record to one byte missing; the whole record is
  // left out because it must load.
  for (std::size_t cut = 0; cut < record.size(); ++cut) {
    put(record.substr(0, cut));
    refused("cut at " + std::to_string(cut));
  }
  // Every count set to 2^31 - 1: column count, name length, code count,
  // then the first column's name length and value count, and the text
  // column's distinct count.
  const auto at = [&](const std::string& name) {
    const std::size_t found = record.find(name);
    EXPECT_NE(found, std::string::npos);
    return found;
  };
  // The column count and the name length take 4 bytes each, then comes the one-letter name, so the
  // code count starts at byte 9.
  const std::size_t nameEnd = 8 + 1;  // "t"
  // The code count (4 bytes) and three 4-byte codes end at byte 25, where the first column begins
  // with its name length. Its value count follows at 25 + 4 + 1 = 30.
  const std::size_t codesEnd = nameEnd + 4 + 12;
  // A name follows its 4-byte length, so stepping back 4 from the text gives the start of the
  // column.
  const std::size_t label = at("label") - 4;
  // From the text column's start: name length 4, "label" 5, value count 4, three one-letter texts
  // of 4 + 1 bytes each, and 8 more bytes before the distinct count.
  const std::size_t distinct = label + 4 + 5 + 4 + 3 * 5 + 8;
  for (const std::size_t offset :
       {std::size_t{0}, std::size_t{4}, nameEnd, codesEnd, codesEnd + 5, label, label + 9, distinct}) {
    std::string bytes = record;
    // INT_MAX passes a check for negative counts, so the reader has to compare the count with what
    // the record can hold.
    const std::int32_t huge = INT_MAX;
    // Copied bytewise because offsets such as 9 and 25 are not aligned for an int.
    std::memcpy(bytes.data() + offset, &huge, 4);
    put(bytes);
    refused("2^31 - 1 at " + std::to_string(offset));
  }
  // A code list shorter than the column count.
  std::string shortCodes = record;
  const std::int32_t two = 2;
  std::memcpy(shortCodes.data() + nameEnd, &two, 4);
  // The last code goes along with the lowered count, so the list still agrees with its own length
  // and the disagreement is with the column count of three.
  shortCodes.erase(codesEnd - 4, 4);
  put(shortCodes);
  refused("two codes for three columns");
  // The intact bytes load again under the same key, which shows that the refusals came from the
  // damage and not from the key or the experiment.
  put(record);
  EXPECT_EQ(MultivariateData::LoadFromDB(Db(), "t").GetColumns().size(), 3u);
}

}  // namespace
