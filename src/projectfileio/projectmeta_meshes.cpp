// A project's surface meshes as records of its experiments: the hand-over
// of file work to a mesh manager and its progress, sizes, colours, tags and
// review results.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include "foundation/colorpalette/colorpalette.h"
#include "foundation/meshes/meshmanager.h"
#include "misc/classicjson.h"
#include "misc/logging.h"
#include "projectfileio/dbjsonvalue.h"
#include "projectfileio/metarecords.h"
#include "projectfileio/projectmeta.h"

namespace {

using Strings = std::vector<std::string>;

// Keys ending in "::" start a family with one record per mesh or tag, whose name is appended. The
// two keys without it, meshTags and meshReview, hold a single record per experiment.
const char* const k_metaPrefix = "meshMeta::";
const char* const k_colourPrefix = "meshColors::";
const char* const k_tagsKey = "meshTags";
const char* const k_meshTagsPrefix = "meshSpecificTags::";
const char* const k_opacityPrefix = "tagOpacities::";
const char* const k_reviewKey = "meshReview";
constexpr int k_randomStarts = 254;

// Items separated by runs of line breaks; a run at either end, or an empty
// text, gives an empty item.
Strings SplitLines(const std::string& text) {
  // Starting with one item is what makes an empty text give one empty item. "a\r\nb" gives "a" and
  // "b", while "a\n" gives "a" and an empty item.
  Strings items(1);
  bool inRun = false;
  for (const char c : text) {
    const bool separator = c == '\r' || c == '\n';
    // Only the first character of a run opens an item, so "\r\n" counts as one break and blank
    // lines between items vanish.
    if (separator && !inRun) items.emplace_back();
    if (!separator) items.back().push_back(c);
    inRun = separator;
  }
  return items;
}

std::vector<VF::Path> Paths(const Strings& items) { return std::vector<VF::Path>(items.begin(), items.end()); }

// The mesh name of a family record: what follows the key's last ':'.
std::string NameOf(const std::string& key) { return key.substr(key.find_last_of(':') + 1); }

// Every record of the family under the current experiment in key order,
// decoded as T; a damaged record is skipped with one warning.
template <typename T, typename Visit>
void ForEachRecord(const ProjectIO::DBAccessor& database, const std::string& prefix, Visit visit) {
  // ComposeKey works on the current experiment, so the caller must have selected it before the
  // walk starts.
  for (ProjectIO::DBIterator it(database, database.ComposeKey(prefix)); it.IsValid(); it.Next()) {
    if (it.IsValueEmpty()) continue;
    // A fresh value for each record keeps a partly decoded one from leaking into the next.
    T value{};
    try {
      VFSerialisation::Read(it.GetValueStream(), value);
    } catch (const std::exception& error) {
      Print(1, "The metadata record \"%s\" cannot be read (%s); it is skipped.", it.GetKey().c_str(), error.what());
      continue;
    }
    visit(it.GetKey(), value);
  }
}

// A stored component outside 0 to 255 (or not a number) must not spill into
// its neighbours when packed.
int Component(float value) {
  // The negated test also catches NaN, for which every ordered comparison is false; a plain value
  // < 0 would let it through to the cast.
  if (!(value >= 0.0f)) return 0;
  // The cast is reached only by values from 0 up to just below 255, because converting a float
  // that does not fit an int is undefined. The fraction is cut off: 127.9 gives 127.
  return value >= 255.0f ? 255 : static_cast<int>(value);
}

bool HasReviewMember(const Json::Value& document) {
  // The type test must come first, as isMember may be asked of an object only. The null value that
  // the readers below use for a missing record ends here as false.
  return document.isObject() && document.isMember(k_reviewKey);
}

void ReportParseError(const std::string& file, const std::string& reason) {
  Print(2, "The mesh review file %s does not parse: %s", file.c_str(), reason.c_str());
  Print(2, "Error parsing json file\n");
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
}

}  // namespace

// ---------------------------------------------------------------------------
// Hand-over to a mesh manager

namespace {

// The manager that replaces the previous one: its destruction waits for
// the previous worker.
std::shared_ptr<MeshManager> NewManager(std::shared_ptr<MeshManager>& slot, const ProjectIO::DBAccessor& database,
                                        const VF::Path& meshes, bool isSigned) {
  // Assigning to the slot drops its reference to the previous manager. If that was the last one,
  // the caller is held up here until the earlier work has ended.
  slot = std::make_shared<MeshManager>();
  // The database and folder must be injected before the manager is given any work, so every caller
  // chains its job onto the returned pointer.
  slot->InjectDB(database, meshes, isSigned);
  // The caller gets its own reference, which keeps the manager alive for the chained call whatever
  // happens to the slot.
  return slot;
}

}  // namespace

// True means only that the work was handed over, not that a mesh was imported. The progress
// getters below follow it through the manager left in the slot.
bool ProjectMeta::ImportMeshOBJs(const std::string& experiment, const std::string& files) {
  if (!SelectExperiment(experiment)) return false;
  NewManager(m_meshIOManager, m_dbAccessor, m_meshPath, IsSigned())->ImportSurfacesAsync(Paths(SplitLines(files)));
  return true;
}

// Unlike the asynchronous import, this returns the manager's own result. The manager stays in the
// slot afterwards, so the progress getters still answer from it.
bool ProjectMeta::ImportMeshOBJsSync(const std::string& experiment, const std::vector<VF::Path>& files) {
  if (!SelectExperiment(experiment)) return false;
  return NewManager(m_meshIOManager, m_dbAccessor, m_meshPath, IsSigned())->ImportSurfaces(files);
}

// Both lists are split by the same rule. A blank line inside one closes up instead of holding a
// place: "a\n\nb" is two items, not three.
bool ProjectMeta::ExportMeshOBJs(const std::string& experiment, const std::string& names,
                                 const std::string& targets) {
  if (!SelectExperiment(experiment)) return false;
  NewManager(m_meshIOManager, m_dbAccessor, m_meshPath, IsSigned())
      ->ExportMeshOBJs(SplitLines(names), Paths(SplitLines(targets)));
  return true;
}

// Deleting and renaming also take a new manager, so they too replace the one whose progress was
// being shown. With no return value, an experiment that cannot be selected simply ends the call.
void ProjectMeta::DeleteMeshByName(const std::string& experiment, const std::string& name) {
  if (!SelectExperiment(experiment)) return;
  NewManager(m_meshIOManager, m_dbAccessor, m_meshPath, IsSigned())->DeleteMeshKeys(name);
}

void ProjectMeta::RenameMesh(const std::string& experiment, const std::string& oldName, const std::string& newName) {
  if (!SelectExperiment(experiment)) return;
  NewManager(m_meshIOManager, m_dbAccessor, m_meshPath, IsSigned())->RenameMesh(oldName, newName);
}

void ProjectMeta::DeleteAllMeshes(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return;
  NewManager(m_meshIOManager, m_dbAccessor, m_meshPath, IsSigned())->DeleteAllMeshes();
}

// The manager stays in the slot after a cancel, so its progress can still be asked for until it is
// released or replaced.
void ProjectMeta::CancelMeshIO() {
  if (m_meshIOManager) m_meshIOManager->CancelIO();
}

// Reading the progress has a side effect: the call that sees 100 or more also releases the
// manager. The next call then returns 0, the name is empty and the itemized progress is (0, 0), so
// a polling caller must take the first 100 as the end.
float ProjectMeta::GetMeshIOPercentage() {
  if (!m_meshIOManager) return 0.0f;
  // The value is copied before the reset because the manager may be gone after it.
  const float percentage = m_meshIOManager->GetIOPercentage();
  if (percentage >= 100.0f) m_meshIOManager.reset();
  return percentage;
}

std::string ProjectMeta::GetMeshIOName() { return m_meshIOManager ? m_meshIOManager->GetIOName() : std::string(); }

std::pair<int, int> ProjectMeta::GetMeshIOItemizedProgress() {
  return m_meshIOManager ? m_meshIOManager->GetIOItemizedProgress() : std::pair<int, int>(0, 0);
}

// This may block: if the slot holds the last reference, the manager is destroyed here and its
// worker is waited for.
void ProjectMeta::ReleaseMeshIO() { m_meshIOManager.reset(); }

// ---------------------------------------------------------------------------
// Sizes and colours

std::map<std::string, std::pair<int, int>> ProjectMeta::GetMeshNamesAndSizes(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return {};
  std::map<std::string, std::pair<int, int>> sizes;
  ForEachRecord<glm::ivec2>(m_dbAccessor, k_metaPrefix, [&sizes](const std::string& key, const glm::ivec2& counts) {
    sizes[NameOf(key)] = {counts.x, counts.y};
  });
  return sizes;
}

// The colour is split into three floats from 0 to 255, and the bits above the lowest 24 are
// ignored. 0x00FF8000 is stored as (255, 128, 0), and GetMeshColors packs it again as 0xFFFF8000.
bool ProjectMeta::SetMeshColor(const std::string& experiment, const std::string& name, int colour) {
  if (!SelectExperiment(experiment)) return false;
  const glm::vec3 components(static_cast<float>((colour >> 16) & 255), static_cast<float>((colour >> 8) & 255),
                             static_cast<float>(colour & 255));
  return ProjectIO::StoreRecord(m_dbAccessor, m_dbAccessor.ComposeKey(k_colourPrefix + name), components);
}

bool ProjectMeta::RandomizeMeshColors(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return false;
  // The names are gathered first so that no colour is stored while the iterator is still walking
  // the database. They come from the size records, so a mesh without a readable one keeps the
  // colour it has.
  Strings names;
  ForEachRecord<glm::ivec2>(m_dbAccessor, k_metaPrefix,
                            [&names](const std::string& key, const glm::ivec2&) { names.push_back(NameOf(key)); });
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  // The start lies between 0 and 253, and the meshes take consecutive palette indices from it in
  // key order: with start 10, three meshes get 10, 11 and 12.
  const int start = std::rand() % k_randomStarts;
  bool stored = true;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const glm::vec3 colour = GetVec3Color(start + static_cast<int>(i));
    // The store stands left of && so that one failure does not leave the remaining meshes without
    // a new colour.
    stored = ProjectIO::StoreRecord(m_dbAccessor, m_dbAccessor.ComposeKey(k_colourPrefix + names[i]), colour) && stored;
  }
  return stored;
}

std::map<std::string, int> ProjectMeta::GetMeshColors(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return {};
  std::map<std::string, int> colours;
  ForEachRecord<glm::vec3>(m_dbAccessor, k_colourPrefix, [&colours](const std::string& key, const glm::vec3& rgb) {
    // Packing is done unsigned because the top byte is always 255, which would overflow a signed
    // shift. The int returned is therefore negative: (255, 128, 0) gives 0xFFFF8000, which is
    // -32768.
    const std::uint32_t packed = 0xFF000000u | static_cast<std::uint32_t>(Component(rgb.x)) << 16 |
                                 static_cast<std::uint32_t>(Component(rgb.y)) << 8 |
                                 static_cast<std::uint32_t>(Component(rgb.z));
    colours[NameOf(key)] = static_cast<int>(packed);
  });
  return colours;
}

// ---------------------------------------------------------------------------
// Tags

std::vector<std::string> ProjectMeta::GetTags(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return {};
  // An experiment without a tag record gives an empty list, the same answer as one that cannot be
  // selected.
  return ProjectIO::ReadRecordOr<Strings>(m_dbAccessor, m_dbAccessor.ComposeKey(k_tagsKey), {});
}

// False covers a tag that already exists as well as a failed selection or store. New tags go to
// the end, so the list keeps the order of creation.
bool ProjectMeta::CreateTag(const std::string& experiment, const std::string& tag) {
  if (!SelectExperiment(experiment)) return false;
  const std::string key = m_dbAccessor.ComposeKey(k_tagsKey);
  Strings tags = ProjectIO::ReadRecordOr<Strings>(m_dbAccessor, key, {});
  if (std::find(tags.begin(), tags.end(), tag) != tags.end()) return false;
  tags.push_back(tag);
  return ProjectIO::StoreRecord(m_dbAccessor, key, tags);
}

bool ProjectMeta::DeleteTag(const std::string& experiment, const std::string& tag) {
  if (!SelectExperiment(experiment)) return false;
  const std::string key = m_dbAccessor.ComposeKey(k_tagsKey);
  Strings tags = ProjectIO::ReadRecordOr<Strings>(m_dbAccessor, key, {});
  const auto found = std::find(tags.begin(), tags.end(), tag);
  if (found == tags.end()) return false;
  // Delete is given the key without ComposeKey, unlike the read and store calls; the other
  // deletions in this class also pass a key without its experiment part.
  m_dbAccessor.Delete(k_opacityPrefix + tag);
  tags.erase(found);
  return ProjectIO::StoreRecord(m_dbAccessor, key, tags);
}

bool ProjectMeta::AddTagToMesh(const std::string& experiment, const std::string& tag, const std::string& mesh) {
  if (!SelectExperiment(experiment)) return false;
  const Strings tags = ProjectIO::ReadRecordOr<Strings>(m_dbAccessor, m_dbAccessor.ComposeKey(k_tagsKey), {});
  // Only a tag from the experiment's own list can be put on a mesh, so CreateTag has to come
  // first.
  if (std::find(tags.begin(), tags.end(), tag) == tags.end()) return false;
  const std::string key = m_dbAccessor.ComposeKey(k_meshTagsPrefix + mesh);
  Strings meshTags = ProjectIO::ReadRecordOr<Strings>(m_dbAccessor, key, {});
  // Adding a tag that the mesh already has is no error: the unchanged list is stored again and the
  // result is that of the store.
  if (std::find(meshTags.begin(), meshTags.end(), tag) == meshTags.end()) meshTags.push_back(tag);
  return ProjectIO::StoreRecord(m_dbAccessor, key, meshTags);
}

// The experiment's tag list is not consulted, so a tag that is no longer in it can still be taken
// off a mesh. False also means that the mesh did not have the tag.
bool ProjectMeta::RemoveTagFromMesh(const std::string& experiment, const std::string& tag, const std::string& mesh) {
  if (!SelectExperiment(experiment)) return false;
  const std::string key = m_dbAccessor.ComposeKey(k_meshTagsPrefix + mesh);
  Strings meshTags = ProjectIO::ReadRecordOr<Strings>(m_dbAccessor, key, {});
  const auto found = std::find(meshTags.begin(), meshTags.end(), tag);
  if (found == meshTags.end()) return false;
  // Removing the last tag stores an empty list; the record itself stays.
  meshTags.erase(found);
  return ProjectIO::StoreRecord(m_dbAccessor, key, meshTags);
}

std::vector<std::string> ProjectMeta::GetMeshTags(const std::string& experiment, const std::string& mesh) {
  if (!SelectExperiment(experiment)) return {};
  return ProjectIO::ReadRecordOr<Strings>(m_dbAccessor, m_dbAccessor.ComposeKey(k_meshTagsPrefix + mesh), {});
}

// The opacity is stored as given in a record of its own per tag, the one that DeleteTag removes
// along with the tag.
void ProjectMeta::SetTagOpacity(const std::string& experiment, const std::string& tag, float opacity) {
  if (!SelectExperiment(experiment)) return;
  ProjectIO::StoreRecord(m_dbAccessor, m_dbAccessor.ComposeKey(k_opacityPrefix + tag), opacity);
}

// ---------------------------------------------------------------------------
// Review results

std::uint32_t ProjectMeta::GetNumberOfReviewedMeshes(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return 0;
  const Json::Value document =
      ProjectIO::ReadRecordOr<Json::Value>(m_dbAccessor, m_dbAccessor.ComposeKey(k_reviewKey), Json::Value());
  if (!HasReviewMember(document)) return 0;
  const Json::Value& entries = document[k_reviewKey];
  // The entries may be an array or an object keyed by name, since iterating a Json::Value visits
  // the values of either. Any other type counts as no reviews.
  if (!entries.isArray() && !entries.isObject()) return 0;
  std::uint32_t reviewed = 0;
  for (const Json::Value& entry : entries) {
    // The checks run from the outside in, so that no member is looked up in a non-object and only
    // real strings are compared. Malformed entries are passed over without ending the count.
    if (!entry.isObject() || !entry.isMember("grade") || !entry["grade"].isString()) continue;
    const std::string grade = entry["grade"].asString();
    // The match is exact and case-sensitive: the grades "Good", "good" and "Bad" count as 2.
    if (grade == "Good" || grade == "Bad") ++reviewed;
  }
  return reviewed;
}

bool ProjectMeta::DeleteMeshReview(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return false;
  return m_dbAccessor.Delete(k_reviewKey);
}

bool ProjectMeta::ExportMeshReviewJSON(const std::string& experiment, const std::string& file) {
  if (!SelectExperiment(experiment)) return false;
  const Json::Value document =
      ProjectIO::ReadRecordOr<Json::Value>(m_dbAccessor, m_dbAccessor.ComposeKey(k_reviewKey), Json::Value());
  // This comes before the file is opened, so an experiment without a review neither creates a file
  // nor empties an existing one.
  if (!HasReviewMember(document)) return false;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "  ";
  builder["emitUTF8"] = true;
  const std::string text = Json::writeString(builder, document) + "\n";
  // Binary mode keeps line ends from being translated, so the file holds exactly the bytes of
  // text.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(file.c_str(), "wb"), &std::fclose);
  if (!out) {
    Print(2, "The mesh review cannot be exported: %s cannot be opened for writing (%s).", file.c_str(),
          std::strerror(errno));
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size();
  // The file is closed even after a short write. Releasing it first keeps the deleter from closing
  // it again, and the result of fclose matters because buffered bytes may only fail at that point.
  const bool closed = std::fclose(out.release()) == 0;
  if (!written || !closed) {
    Print(2, "The mesh review could not be written whole to %s (%s).", file.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

bool ProjectMeta::ImportMeshReviewJSON(const std::string& experiment, const std::string& file) {
  if (!SelectExperiment(experiment)) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    Print(2, "The mesh review file %s cannot be opened (%s).", file.c_str(), std::strerror(errno));
    return false;
  }
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function instead of a string.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end of the file does not set the bad state, so an empty file passes here and is
  // left to the parser to judge.
  if (in.bad()) {
    Print(2, "The mesh review file %s cannot be read.", file.c_str());
    return false;
  }
  Json::CharReaderBuilder builder;
  builder["collectComments"] = true;
  Json::Value document;
  std::string errors;
  try {
    // The parser can fail by returning false or by throwing; both ways report alike and return
    // before anything is stored.
    if (!ClassicJson::Parse(builder, text.data(), text.data() + text.size(), &document, &errors)) {
      ReportParseError(file, errors);
      return false;
    }
  } catch (const std::exception& error) {
    // Nesting beyond the reader's depth limit ends the parse this way.
    ReportParseError(file, error.what());
    return false;
  }
  // A file that parses but holds no review counts as success, and a review already stored stays as
  // it is.
  if (!HasReviewMember(document)) return true;
  // The whole document is stored, not just its review member. That is why the readers look for the
  // member first and why the export can write the record out unchanged.
  return ProjectIO::StoreRecord(m_dbAccessor, m_dbAccessor.ComposeKey(k_reviewKey), document);
}
