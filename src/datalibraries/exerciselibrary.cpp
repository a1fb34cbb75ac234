/*
 * Keeps titled exercises in memory and mirrors them in one JSON index, grouped by exercise type.
 * ReloadLibrary replaces the memory with what the file holds; adding, removing and converting
 * change the memory and then rewrite the whole file through SaveLibrary. Exercises that their type
 * refuses, and root members the library doesn't know, are set aside at loading and written back,
 * so that a save doesn't lose them. Titles are looked up across all types, including the exercises
 * set aside.
 */
#include "datalibraries/exerciselibrary.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "datalibraries/jsontextcheck.h"
#include "datalibraries/libraryfile.h"
#include "datalibraries/jsontextcheck.h"
#include "datalibraries/libraryjson.h"
#include "foundation/learningmodules/controllerexercise.h"
#include "foundation/learningmodules/labeldraggingexercise.h"
#include "foundation/learningmodules/menuexercise.h"
#include "foundation/learningmodules/meshselectionexercise.h"
#include "foundation/learningmodules/multiplechoiceexercise.h"
#include "foundation/learningmodules/promptexercise.h"
#include "foundation/learningmodules/surveyexercise.h"
#include "foundation/learningmodules/toolselectionexercise.h"
#include "foundation/learningmodules/voiceexercise.h"
#include "misc/logging.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"

// The position in this list is the exercise's type number, and the text is its group's key in the
// file. Reordering the names would load groups as the wrong type, and renaming one would turn its
// existing group into an unknown member.
const std::vector<std::string> k_exerciseTypeNames = {
    "Menu",           "Multiple Choice", "Controller", "Prompt", "Surface Selection",
    "Tool Selection", "Label Dragging",  "Voice",      "Survey",
};

namespace {

const char* const k_sourceName = "datalibraries\\exerciselibrary";
const char* const k_indexName = "exerciseLibrary.json";
// Compared as text for equality, so "1" or "1.1" is refused as much as "2.0".
const char* const k_exerciseLibraryVersion = "1.0";
constexpr VF::Location::Type k_programData = VF::Location::ProgramData;
// A warning names this many entries and counts the rest.
constexpr std::size_t k_namedInWarning = 10;

// The line comes in as an argument because __LINE__ written here would always report this helper.
void Trailer(int line) { PrintFunc("File:%s\nline:%d\n", k_sourceName, line); }

// A new type needs a case here as well as a name in the list above. ParseIndex uses the result
// without a null check, relying on its loop staying below NumberOfExerciseTypes.
IExercisePtr MakeExercise(std::size_t type) {
  switch (type) {
    case IExercise::Menu: return std::make_shared<MenuExercise>();
    case IExercise::MultipleChoice: return std::make_shared<MultipleChoiceExercise>();
    case IExercise::Controller: return std::make_shared<ControllerExercise>();
    case IExercise::Prompt: return std::make_shared<PromptExercise>();
    case IExercise::SurfaceSelection: return std::make_shared<MeshSelectionExercise>();
    case IExercise::ToolSelection: return std::make_shared<ToolSelectionExercise>();
    case IExercise::LabelDragging: return std::make_shared<LabelDraggingExercise>();
    case IExercise::Voice: return std::make_shared<VoiceExercise>();
    case IExercise::Survey: return std::make_shared<SurveyExercise>();
    default: return nullptr;
  }
}

bool IsTypeName(const std::string& key) {
  return std::find(k_exerciseTypeNames.begin(), k_exerciseTypeNames.end(), key) != k_exerciseTypeNames.end();
}

// "a", "b" and 3 more.
std::string Names(const std::vector<std::string>& names) {
  std::string text;
  // Thirteen names give the first ten separated by commas, followed by " and 3 more".
  for (std::size_t i = 0; i < names.size() && i < k_namedInWarning; ++i) text += (i ? ", " : "") + names[i];
  if (names.size() > k_namedInWarning) text += " and " + std::to_string(names.size() - k_namedInWarning) + " more";
  return text;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Collects a whole parse before the library sees any of it, so a text that fails halfway leaves
// nothing behind. The rejected exercises are nested by type name and then by title, as in the
// file.
struct IndexContent {
  std::vector<ExerciseLibrary::ExerciseEntry> entries;
  Json::Value rejected = Json::Value(Json::objectValue);
  Json::Value foreignMembers = Json::Value(Json::objectValue);
  std::vector<std::string> rejectedNames;
};

// The entries of `text`; false with `problem` set when the text is not an
// index of this version or a type's group is not an object.
bool ParseIndex(const std::string& text, IndexContent& content, std::string& problem) {
  Json::Value root;
  // Comments are allowed and skipped: they would otherwise travel with the
  // objects kept for the exercises and into the written index.
  if (!LibraryJson::Parse(text, root, problem)) return false;
  if (!root.isObject()) {
    problem = "the root: not an object";
    return false;
  }
  // The check returns a description of the first bad text and an empty string when there is none,
  // so its result serves directly as the problem.
  problem = JsonTextCheck::FirstNonUtf8(root);
  if (!problem.empty()) return false;
  LibraryJson::MemberReader reader;
  std::string version;
  // A false result with the reader still Ok is taken as a missing member and turned into a
  // failure, as the version is mandatory.
  if (!reader.ReadString(root, "Version", version) && reader.Ok()) reader.Fail("Version", "present");
  if (!reader.Ok()) {
    problem = reader.Problem();
    return false;
  }
  if (version != k_exerciseLibraryVersion) {
    problem = "\"Version\": \"" + version + "\" is not this library's \"" + k_exerciseLibraryVersion + "\"";
    return false;
  }
  for (std::size_t type = 0; type < IExercise::NumberOfExerciseTypes; ++type) {
    const std::string& name = k_exerciseTypeNames[type];
    // Indexing the non-const root adds a null member for a type the file lacks. That doesn't leak
    // into the foreign members, because type names are filtered out below.
    const Json::Value& group = root[name];
    // Null, {} and [] all count as empty and are skipped, so only a group with content of another
    // kind fails the whole index.
    if (group.empty()) continue;
    if (!group.isObject()) {
      reader.Fail(name, "an object");
      problem = reader.Problem();
      return false;
    }
    // Member names come sorted: the entries of a type are listed by title.
    for (auto member = group.begin(); member != group.end(); ++member) {
      const std::string title = member.name();
      const Json::Value& stored = *member;
      IExercisePtr exercise = MakeExercise(type);
      if (exercise->LoadFromJson(stored)) {
        content.entries.push_back({title, std::move(exercise)});
      } else {
        // The stored JSON is kept untouched, since the refused exercise object can't be relied on
        // to write it back.
        content.rejected[name][title] = stored;
        content.rejectedNames.push_back(Quoted(name) + " \u2192 " + Quoted(title));
      }
    }
  }
  for (const std::string& key : root.getMemberNames()) {
    if (key != "Version" && !IsTypeName(key)) content.foreignMembers[key] = root[key];
  }
  return true;
}

}  // namespace

// Only the path is settled here; the library stays empty until ReloadLibrary is called.
ExerciseLibrary::ExerciseLibrary()
    : m_file(std::make_unique<LibraryFile>(VF::FileSystem::GetAbsolutePath(k_indexName, k_programData),
                                           "exercise library")) {}

// Defined in this file because destroying the LibraryFile needs its complete type.
ExerciseLibrary::~ExerciseLibrary() = default;

const std::vector<std::string>& ExerciseLibrary::GetExerciseTypeNames() { return k_exerciseTypeNames; }

void ExerciseLibrary::ReloadLibrary() {
  // Cleared before reading, so a missing or damaged file leaves an empty library and not the
  // previous content.
  m_entries.clear();
  m_rejected = Json::Value(Json::objectValue);
  m_foreignMembers = Json::Value(Json::objectValue);
  std::string bytes, problem;
  const LibraryFile::ReadResult read = m_file->Read(bytes, problem);
  if (read == LibraryFile::ReadResult::Missing) {
    // Whatever was found damaged before is gone: nothing to protect.
    m_file->MarkLoaded();
    return;
  }
  VXASSERT(k_exerciseTypeNames.size() == IExercise::NumberOfExerciseTypes,
           "Number of Exercise Types != ExerciseLibrary exerciseTypeStrings");
  IndexContent content;
  // A damaged read skips the parse and keeps the problem Read reported; otherwise ParseIndex
  // supplies it.
  if (read == LibraryFile::ReadResult::Damaged || !ParseIndex(bytes, content, problem)) {
    m_file->MarkDamaged(problem);
    return;
  }
  m_file->MarkLoaded();
  m_entries = std::move(content.entries);
  m_rejected = std::move(content.rejected);
  m_foreignMembers = std::move(content.foreignMembers);
  // The names weren't moved out with the other members, so they are still there to report.
  if (!content.rejectedNames.empty()) {
    Print(1, "The exercise library %s holds %zu exercises that their types do not accept (%s); they stay in the file "
          "as they are",
          m_file->Path().c_str(), content.rejectedNames.size(), Names(content.rejectedNames).c_str());
    Trailer(__LINE__);
  }
}

void ExerciseLibrary::SaveLibrary() {
  // Later layers overwrite earlier ones: foreign members, then rejected exercises, then live
  // entries, then the version. A live entry thus wins over a rejected one with the same type and
  // title.
  Json::Value root = m_foreignMembers;
  for (const std::string& type : m_rejected.getMemberNames()) {
    for (const std::string& title : m_rejected[type].getMemberNames()) root[type][title] = m_rejected[type][title];
  }
  for (const ExerciseEntry& entry : m_entries) {
    // The number is used as an index unchecked. AddEntry tests it first, and the other ways into
    // the list create their exercises from the known types.
    const std::size_t type = static_cast<std::size_t>(entry.exercise->GetExerciseType());
    root[k_exerciseTypeNames[type]][entry.title] = entry.exercise->GetAsJson();
  }
  root["Version"] = k_exerciseLibraryVersion;
  m_file->Write(LibraryJson::Write(root));
}

void ExerciseLibrary::AddEntry(const ExerciseEntry& entry) {
  // Every check comes before the first change, so a refused entry leaves both the list and the
  // file as they were.
  if (!entry.exercise) {
    Print(1, "The exercise library does not add %s: it holds no exercise", JsonTextCheck::Shown(entry.title).c_str());
    Trailer(__LINE__);
    return;
  }
  const int type = entry.exercise->GetExerciseType();
  if (type < 0 || static_cast<std::size_t>(type) >= IExercise::NumberOfExerciseTypes) {
    Print(1, "The exercise library does not add %s: its exercise type %d is none of the %zu types",
          JsonTextCheck::Shown(entry.title).c_str(), type, IExercise::NumberOfExerciseTypes);
    Trailer(__LINE__);
    return;
  }
  // The written form would turn such text into other characters.
  std::string notUtf8 = JsonTextCheck::IsUtf8(entry.title) ? std::string() : "its title";
  // The exercise is turned into JSON for checking only if the title has passed, and the first
  // problem found is the one reported.
  if (notUtf8.empty()) notUtf8 = JsonTextCheck::FirstNonUtf8(entry.exercise->GetAsJson());
  if (!notUtf8.empty()) {
    Print(1, "The exercise library does not add %s: text that is not UTF-8 (%s)",
          JsonTextCheck::Shown(entry.title).c_str(), notUtf8.c_str());
    Trailer(__LINE__);
    return;
  }
  // A rejected exercise of this title is dropped under whatever type it was stored; otherwise it
  // would be written back beside its replacement.
  ForgetRejected(entry.title);
  const auto existing = std::find_if(m_entries.begin(), m_entries.end(),
                                     [&entry](const ExerciseEntry& other) { return other.title == entry.title; });
  if (existing != m_entries.end()) {
    // The replacement keeps the old position even if its type differs: a Menu "Intro" replaced by
    // a Voice "Intro" moves to the other group at the next save.
    existing->exercise = entry.exercise;
  } else {
    m_entries.push_back(entry);
  }
  SaveLibrary();
}

void ExerciseLibrary::AddEntry(const std::string& title, IExercisePtr exercise) {
  AddEntry(ExerciseEntry{title, std::move(exercise)});
}

bool ExerciseLibrary::HasEntry(const std::string& title) const {
  if (std::any_of(m_entries.begin(), m_entries.end(),
                  [&title](const ExerciseEntry& entry) { return entry.title == title; }))
    return true;
  // Rejected exercises count as present, so a caller learns that the title is taken even though no
  // usable exercise goes with it.
  for (const std::string& type : m_rejected.getMemberNames()) {
    if (m_rejected[type].isMember(title)) return true;
  }
  return false;
}

void ExerciseLibrary::ForgetRejected(const std::string& title) {
  // getMemberNames returns a copy, which allows groups to be removed from m_rejected during the
  // loop.
  for (const std::string& type : m_rejected.getMemberNames()) {
    Json::Value& group = m_rejected[type];
    group.removeMember(title);
    // The reference to the group ends with this removal and must not be used after it.
    if (group.empty()) m_rejected.removeMember(type);
  }
}

void ExerciseLibrary::RemoveEntry(const std::string& title) {
  // Removes the title under every type. An unknown title changes nothing, but the file is still
  // rewritten.
  std::erase_if(m_entries, [&title](const ExerciseEntry& entry) { return entry.title == title; });
  ForgetRejected(title);
  SaveLibrary();
}

void ExerciseLibrary::ConvertFromQuestionLibrary(const std::vector<QuestionLibrary::QuestionEntry>& questions) {
  // The titles taken, in one set: a bank of many questions is converted in
  // one pass rather than a scan of the library per question.
  std::unordered_set<std::string> taken;
  for (const ExerciseEntry& entry : m_entries) taken.insert(entry.title);
  for (const std::string& type : m_rejected.getMemberNames()) {
    for (const std::string& title : m_rejected[type].getMemberNames()) taken.insert(title);
  }
  std::vector<std::string> unanswered, notUtf8;
  for (const QuestionLibrary::QuestionEntry& question : questions) {
    // Existing exercises are never overwritten, and of several questions sharing a title the first
    // one converted wins.
    if (taken.count(question.title) != 0) continue;
    if (question.correctAnswers.empty()) {
      unanswered.push_back(JsonTextCheck::Shown(question.title));
      continue;
    }
    // The exercise takes a single correct answer: a question whose correct answers are B and C is
    // converted with B.
    auto exercise = std::make_shared<MultipleChoiceExercise>(nullptr, question.question, std::string(), 1,
                                                             question.possibleAnswers, question.correctAnswers.front());
    if (!JsonTextCheck::IsUtf8(question.title) || !JsonTextCheck::FirstNonUtf8(exercise->GetAsJson()).empty()) {
      notUtf8.push_back(JsonTextCheck::Shown(question.title));
      continue;
    }
    m_entries.push_back({question.title, std::move(exercise)});
    // Recorded only after a conversion, so a skipped question doesn't block a later one with the
    // same title.
    taken.insert(question.title);
  }
  if (!unanswered.empty()) {
    Print(1, "The exercise library does not convert %zu questions of the question library that have no correct "
          "answer (%s); the question library keeps them",
          unanswered.size(), Names(unanswered).c_str());
    Trailer(__LINE__);
  }
  if (!notUtf8.empty()) {
    Print(1, "The exercise library does not convert %zu questions of the question library that hold text that is "
          "not UTF-8 (%s); the question library keeps them",
          notUtf8.size(), Names(notUtf8).c_str());
    Trailer(__LINE__);
  }
  // One write covers the whole batch, and it happens even if no question was converted.
  SaveLibrary();
}
