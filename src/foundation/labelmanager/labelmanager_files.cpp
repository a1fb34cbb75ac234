// The label files: the experiment's label texts, one "<text>," line each.
// Both operations work on the store alone (the manager's lists stay as they
// are) and need no Core, so the store's own label import and export run them
// on a manager of their own. Texts go out and come in as bytes, with no
// character-set conversion, quoting or escaping.
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/annotationfiles/textfile.h"
#include "foundation/labelmanager/labeldefinitions.h"
#include "foundation/labelmanager/labelmanager.h"
#include "misc/logging.h"
#include "projectfileio/dbaccessor.h"

namespace {

constexpr const char* k_fileKind = "label";

// The classic locale's blanks: files travel between hosts, and a host's
// locale must not change which labels a file holds.
constexpr std::string_view k_blanks = " \t\n\v\f\r";

std::string_view Trimmed(std::string_view field) {
  const std::size_t first = field.find_first_not_of(k_blanks);
  if (first == std::string_view::npos) return {};
  return field.substr(first, field.find_last_not_of(k_blanks) - first + 1);
}

// Calls visit(piece) for each non-empty piece of `text` between any of
// `separators`: runs of separators count as one.
template <typename Visit>
void ForEachPiece(std::string_view text, std::string_view separators, Visit&& visit) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) visit(text.substr(start, end - start));
    start = end + 1;
  }
}

ProjectIO::DBAccessor* StoreFor(ProjectIO::DBAccessor* store, const VF::Path& path) {
  if (store == nullptr)
    Print(2, "The label file %s cannot be used: no project store is open.", path.string().c_str());
  return store;
}

}  // namespace

bool LabelManager::DumpCSV(const VF::Path& path) {
  ProjectIO::DBAccessor* store = StoreFor(m_database.Get(), path);
  if (store == nullptr) return false;
  VF::FileHandle file = AnnotationFiles::OpenForWriting(path, k_fileKind);
  if (!file.Valid()) return false;
  std::size_t damaged = 0;
  std::string text;
  for (const auto& [key, label] : LabelDefinitions::Read(*store, &damaged)) text += label + ",\n";
  const bool written = AnnotationFiles::WriteWhole(path, file, text, k_fileKind);
  if (written && damaged > 0)
    Print(2, "The label file %s lacks %zu damaged label record%s of the project (named above).", path.string().c_str(),
          damaged, damaged == 1 ? "" : "s");
  return written && damaged == 0;
}

bool LabelManager::IngestCSV(const VF::Path& path) {
  ProjectIO::DBAccessor* store = StoreFor(m_database.Get(), path);
  if (store == nullptr) return false;
  std::string text;
  const char* problem = nullptr;
  if (!AnnotationFiles::ReadWholeFile(path, text, problem, k_fileKind)) {
    if (problem != nullptr) Print(2, "The label file %s cannot be opened (%s).", path.string().c_str(), problem);
    return false;
  }
  std::set<std::string, std::less<>> known;
  for (auto& [key, label] : LabelDefinitions::Read(*store)) known.insert(std::move(label));
  LabelDefinitions::Stamper stamper(*store);
  const std::string source = "The label file " + path.string();
  bool whole = true;
  ForEachPiece(text, "\r\n", [&](std::string_view line) {
    ForEachPiece(line, ",", [&](std::string_view field) {
      const std::string label(Trimmed(field));
      if (known.count(label) != 0) return;
      // A text too long for its records' keys is left out; the others are
      // still defined.
      if (!LabelDefinitions::Fits(*store, label, source)) {
        whole = false;
        return;
      }
      if (!LabelDefinitions::Store(*store, stamper.Next() + label, label)) whole = false;
      known.insert(label);
    });
  });
  return whole;
}
