/*
 * Holds a bank of questions keyed by title and stores it as one versioned JSON index.
 * ReloadLibrary reads and checks the whole text before any entry reaches the list, then writes it
 * back; a text that fails the checks is marked damaged and leaves the list empty. Adding and
 * removing change the list in memory and save the complete index each time. Text that is not UTF-8
 * is refused both on loading and on adding.
 */
#include "datalibraries/questionlibrary.h"

#include <json/value.h>

#include <algorithm>
#include <utility>

#include "datalibraries/libraryfile.h"
#include "datalibraries/jsontextcheck.h"
#include "datalibraries/libraryjson.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

const char* const k_sourceName = "datalibraries\\questionlibrary";
const char* const k_indexName = "questionLibrary.json";
// Compared for equality on loading, so an index saying "1.1" counts as damaged. Changing this
// value makes every index written before unreadable to ParseIndex.
const char* const k_questionLibraryVersion = "1.0";
constexpr VF::Location::Type k_programData = VF::Location::ProgramData;

void Trailer(int line) { PrintFunc("File:%s\nline:%d\n", k_sourceName, line); }

// A list of strings; a missing or null member is the empty list.
void ReadStrings(LibraryJson::MemberReader& reader, const Json::Value& object, const char* key,
                 std::vector<std::string>& out) {
  // The object is const here, so looking up an absent key yields a null value and adds nothing.
  // The caller has already checked that it is an object.
  const Json::Value& list = object[key];
  if (list.isNull()) return;
  if (!list.isArray()) {
    reader.Fail(key, "an array");
    return;
  }
  // Enter and Leave must stay paired, since the reader names the place of a failure by what has
  // been entered. For ["a", 3] the failure is at position 1; "a" is already in `out`, but
  // ParseIndex then drops the whole entry.
  reader.Enter(key);
  for (Json::ArrayIndex position = 0; reader.Ok() && position < list.size(); ++position) {
    std::string text;
    if (reader.AsString(list[position], std::to_string(position), text)) out.push_back(std::move(text));
  }
  reader.Leave();
}

// The entries of `text`; false with `problem` set when the text is not a
// bank of this version or a member has another type than a bank's.
bool ParseIndex(const std::string& text, std::vector<QuestionLibrary::QuestionEntry>& entries,
                std::string& problem) {
  Json::Value root;
  // Comments are allowed and skipped: the written index is plain JSON.
  if (!LibraryJson::Parse(text, root, problem)) return false;
  if (!root.isObject()) {
    problem = "the root: not an object";
    return false;
  }
  problem = JsonTextCheck::FirstNonUtf8(root);
  if (!problem.empty()) return false;
  LibraryJson::MemberReader reader;
  std::string version;
  // ReadString also returns false for a member of the wrong type, but then the reader is no longer
  // Ok and keeps its own message. Only an absent version is turned into a failure here.
  if (!reader.ReadString(root, "Version", version) && reader.Ok()) reader.Fail("Version", "present");
  if (reader.Ok() && version != k_questionLibraryVersion) {
    problem = "\"Version\": \"" + version + "\" is not this library's \"" + k_questionLibraryVersion + "\"";
    return false;
  }
  // A missing or null "Questions" is an empty bank, which is also the form SaveLibrary writes when
  // there are no entries.
  const Json::Value& questions = root["Questions"];
  reader.Enter("Questions");
  if (reader.Ok() && !questions.isNull() && !questions.isArray()) reader.FailHere("an array");
  for (Json::ArrayIndex position = 0; reader.Ok() && questions.isArray() && position < questions.size();
       ++position) {
    const Json::Value& object = questions[position];
    reader.Enter(std::to_string(position));
    if (!object.isObject()) {
      reader.FailHere("an object");
    } else {
      QuestionLibrary::QuestionEntry entry;
      reader.ReadString(object, "Title", entry.title);
      reader.ReadString(object, "Question", entry.question);
      reader.ReadInt(object, "QuestionType", entry.questionType);
      ReadStrings(reader, object, "PossibleAnswers", entry.possibleAnswers);
      ReadStrings(reader, object, "CorrectAnswers", entry.correctAnswers);
      // A member that is merely absent does not fail the reader, so such an entry is kept with
      // that field at its default. The first member of a wrong type ends the loop and makes the
      // whole parse fail, though earlier entries are already in `entries`.
      if (reader.Ok()) entries.push_back(std::move(entry));
    }
    reader.Leave();
  }
  reader.Leave();
  problem = reader.Problem();
  return reader.Ok();
}

bool AllUtf8(const std::vector<std::string>& texts) {
  return std::all_of(texts.begin(), texts.end(), [](const std::string& text) { return JsonTextCheck::IsUtf8(text); });
}

Json::Value Strings(const std::vector<std::string>& texts) {
  // Starting as an array makes an empty list come out as [] and not as null.
  Json::Value list(Json::arrayValue);
  for (const std::string& text : texts) list.append(text);
  return list;
}

}  // namespace

QuestionLibrary::QuestionLibrary()
    : m_file(std::make_unique<LibraryFile>(VF::FileSystem::GetAbsolutePath(k_indexName, k_programData),
                                           "question library")) {}

QuestionLibrary::~QuestionLibrary() = default;

void QuestionLibrary::ReloadLibrary() {
  // Cleared before reading, so the missing and damaged outcomes both leave an empty list.
  m_entries.clear();
  std::string bytes, problem;
  const LibraryFile::ReadResult read = m_file->Read(bytes, problem);
  if (read == LibraryFile::ReadResult::Missing) {
    // Another process deleted what was found damaged: nothing to protect.
    m_file->MarkLoaded();
    return;
  }
  // Parsed into a local list because ParseIndex can fail halfway, after it has appended some
  // entries.
  std::vector<QuestionEntry> entries;
  // When Read itself reports damage, ParseIndex is not run and `problem` keeps the text Read gave
  // it. Returning without a save keeps this load from writing an empty bank.
  if (read == LibraryFile::ReadResult::Damaged || !ParseIndex(bytes, entries, problem)) {
    m_file->MarkDamaged(problem);
    return;
  }
  m_file->MarkLoaded();
  m_entries = std::move(entries);
  // Every load leaves the index in the one written form.
  SaveLibrary();
}

void QuestionLibrary::SaveLibrary() {
  Json::Value root(Json::objectValue);
  // Null becomes an array at the first append. The reference stays valid when "Version" is added
  // later, because adding a member to a JSON object does not move the others.
  Json::Value& questions = root["Questions"] = Json::Value(Json::nullValue);
  for (const QuestionEntry& entry : m_entries) {
    Json::Value object(Json::objectValue);
    object["Title"] = entry.title;
    object["Question"] = entry.question;
    object["QuestionType"] = entry.questionType;
    object["PossibleAnswers"] = Strings(entry.possibleAnswers);
    object["CorrectAnswers"] = Strings(entry.correctAnswers);
    questions.append(std::move(object));
  }
  root["Version"] = k_questionLibraryVersion;
  m_file->Write(LibraryJson::Write(root));
}

void QuestionLibrary::AddEntry(const QuestionEntry& entry) {
  // The written form would turn such text into other characters.
  const char* field = !JsonTextCheck::IsUtf8(entry.title)      ? "title"
                      : !JsonTextCheck::IsUtf8(entry.question) ? "question"
                      : !AllUtf8(entry.possibleAnswers)        ? "possible answers"
                      : !AllUtf8(entry.correctAnswers)         ? "correct answers"
                                                               : nullptr;
  if (field != nullptr) {
    // The title may be the very text that is not UTF-8, so it goes through Shown before it is
    // logged.
    Print(1, "The question library does not add %s: text that is not UTF-8 in its %s",
          JsonTextCheck::Shown(entry.title).c_str(), field);
    Trailer(__LINE__);
    return;
  }
  bool found = false;
  // An entry with a known title is replaced in place and keeps its position. Only the first match
  // is updated; an index that was loaded may hold the same title twice, as ParseIndex does not
  // compare titles.
  for (QuestionEntry& existing : m_entries) {
    if (existing.title != entry.title) continue;
    existing.question = entry.question;
    existing.questionType = entry.questionType;
    existing.possibleAnswers = entry.possibleAnswers;
    existing.correctAnswers = entry.correctAnswers;
    found = true;
    break;
  }
  if (!found) m_entries.push_back(entry);
  SaveLibrary();
}

void QuestionLibrary::AddEntry(const std::string& title, const std::string& question, int questionType,
                               const std::vector<std::string>& possibleAnswers,
                               const std::vector<std::string>& correctAnswers) {
  QuestionEntry entry;
  entry.questionType = questionType;
  entry.title = title;
  entry.question = question;
  entry.possibleAnswers = possibleAnswers;
  entry.correctAnswers = correctAnswers;
  // Handing over to the other overload applies the same UTF-8 check and title match.
  AddEntry(entry);
}

void QuestionLibrary::RemoveEntry(const std::string& title) {
  // Unlike AddEntry, this takes every entry with the title. The index is saved even when none
  // matched.
  std::erase_if(m_entries, [&title](const QuestionEntry& entry) { return entry.title == title; });
  SaveLibrary();
}

void QuestionLibrary::DeleteLibrary() {
  // The file is looked for again after the delete, so the state is reset only if it is really
  // gone. No save follows, as that would create the index anew.
  if (VF::FileSystem::IsFile(k_indexName, k_programData)) VF::FileSystem::Delete(k_indexName, k_programData);
  // The user asked for the bank to go, a damaged one too (its copy stays):
  // the next save writes a new index.
  if (!VF::FileSystem::IsFile(k_indexName, k_programData)) m_file->MarkLoaded();

  m_entries.clear();
}
