/*
 * Reads a whole CSV file into memory, builds one column object per cell of the first data line,
 * fills the columns line by line and stores the encoded table with its row count. The first data
 * line is used twice: once to fix the number and kind of the columns, then again as row 0. The
 * store is written only by the single batch at the end, so an early return or a conversion that
 * throws leaves it as it was.
 */
#include "foundation/multivariatedata/mvdloader.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/multivariatedata/vfserialisation.h"
#include "misc/logging.h"
#include "projectfileio/dbaccessor.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace MVD {
namespace {

// Must match the prefix in MultivariateData::LoadFromDB, which then finds the table when given the
// file's stem as its name.
const char* const k_tablePrefix = "multivariateData::";
const char* const k_rowCountKey = "mvdCount";

// Every separator cuts: adjacent ones give an empty piece, and a text
// without one (the empty text too) is one piece.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = text.find(separator, begin);
    if (end == std::string::npos) break;
    pieces.emplace_back(text, begin, end - begin);
    begin = end + 1;
  }
  pieces.emplace_back(text, begin);
  return pieces;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Also removes the '\r' that splitting at '\n' leaves on CRLF lines; a text of blanks becomes
// empty.
std::string Trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

bool Loader::IngestFromCSV(ProjectIO::DBAccessor database, const VF::Path& path, bool header) {
  VF::FileHandle file = VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ, VF::Location::WorkingDir);
  if (!file.Valid()) {
    Print(1, "Path provided to MVD::Loader::IngestFromCSV could not be used to open file.");
    PrintFunc("File:%s\nline:%d\n", "foundation/multivariatedata/mvdloader", 14);
    return false;
  }
  std::vector<std::string> lines = Split(file.ReadAll(), '\n');
  file.Close();

  std::vector<std::string> names;
  std::size_t first = 0;
  if (header && !lines.empty()) {
    for (const std::string& piece : Split(lines[0], ',')) names.push_back(Trim(piece));
    first = 1;
  }

  std::vector<std::shared_ptr<MultivariateColumn>> columns;
  // A file with just a header line has no data line: no columns are made, and an empty table is
  // stored with count 0.
  if (first < lines.size()) {
    const std::vector<std::string> cells = Split(lines[first], ',');
    // Only this line is held to the minimum; later lines may be shorter.
    if (cells.size() < 3) {
      Print(1, "The data table %s is refused: its first line holds fewer than 3 cells.", path.string().c_str());
      NotificationMessage("CSV must contain at least 3 columns, delimited by commas.");
      return false;
    }
    columns.reserve(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
      std::shared_ptr<MultivariateColumn> column;
      // An empty cell also passes IsNumericKind, since every part of its pattern is optional, so
      // "1,,ab" gives float, float, text.
      if (MultivariateCells::IsNumericKind(Trim(cells[i])))
        column = std::make_shared<MultivariateFloatColumn>();
      else
        column = std::make_shared<MultivariateTextColumn>();
      // Columns beyond the header's last name stay unnamed.
      if (i < names.size()) column->SetName(names[i]);
      columns.push_back(std::move(column));
    }
  }

  std::int32_t rows = 0;
  for (std::size_t line = first; line < lines.size(); ++line) {
    std::vector<std::string> cells = Split(Trim(lines[line]), ',');
    // A line wider than the table is dropped, and its index stays unused.
    if (cells.size() > columns.size()) continue;
    // Keys count from the first data line: with a header, lines[1] is row "0".
    const std::string key = std::to_string(line - first);
    for (std::size_t j = 0; j < cells.size(); ++j) columns[j]->AddValue(key, Trim(cells[j]));
    ++rows;
  }

  const std::string stem = path.stem().string();
  const MultivariateTable table(stem, columns);
  // Kept as a raw pointer because the encoded bytes are taken from it after Write has filled it
  // through the stream.
  auto* memory = new VF::MemoryFileAppenable();
  const VF::FileHandle stream(memory, VF::Path());
  VFSerialisation::Write(stream, table);
  // The bytes are in the machine's own order, so a reader has to copy them back into an int32 the
  // same way.
  std::string count(sizeof(rows), '\0');
  std::memcpy(count.data(), &rows, sizeof(rows));
  // The table and its count go in one batch: a refused write leaves neither.
  ProjectIO::DBAccessor::Batch batch;
  batch.puts.emplace_back(database.ComposeKey(k_tablePrefix + stem),
                          std::string(memory->GetPointerConst(), memory->GetSize()));
  batch.puts.emplace_back(database.ComposeKey(k_rowCountKey), std::move(count));
  if (database.ApplyBatch(batch)) return true;
  Print(2, "The data table %s could not be stored under \"%s\".", path.string().c_str(),
        database.ComposeKey(k_tablePrefix + stem).c_str());
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  return false;
}

}  // namespace MVD
