#pragma once
// Damaged-record cases: stores of their own made of one set of base records
// with a few changed over them, each loaded once by the test and listed for
// the oracle script's "checkmany MANIFEST", which says in one run what
// every load must have left in its store and shown in its lists. A
// manifest line is "DB BEFORE <fields> OUTCOME WHAT...", BEFORE the store
// as dbsnapshot.py writes it, OUTCOME what the manager showed in the
// script's words.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "projectfileio/dbaccessor.h"
#include "support/storecontents.h"
#include "support/testfiles.h"

namespace TestSupport {

// How often `part` stands in `text` (not overlapping).
inline std::size_t CountIn(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Values as the store holds them: little-endian, no padding.
inline std::string RawInt(std::int32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }
inline std::string RawFloats(const std::vector<float>& values) {
  std::string bytes(values.size() * 4, '\0');
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// The store as dbsnapshot.py writes it: hex keys to hex values.
inline void WriteSnapshot(const std::map<std::string, std::string>& contents, const std::filesystem::path& file) {
  std::string json = "{";
  for (const auto& [key, value] : contents) {
    if (json.size() > 1) json += ", ";
    json += "\"" + LowerHex(key) + "\": \"" + LowerHex(value) + "\"";
  }
  WriteFileBytes(file, json + "}");
}

// A load's log in the oracle scripts' words (oraclecases.py's
// log_failures): "named KEYHEX" for each error line about a damaged record
// (AnnotationRecords::ReportDamagedRecord's), "log HEX" for any other line.
inline std::string DamagedLogWords(const std::string& log) {
  const std::string head = "E: The annotation record \"";
  const std::string tail = "\" is damaged (";
  std::string words;
  for (const std::string& line : NonEmptyLines(log)) {
    const std::size_t end = line.find(tail);
    if (line.rfind(head, 0) == 0 && end != std::string::npos)
      words += "named " + LowerHex(line.substr(head.size(), end - head.size())) + "\n";
    else
      words += "log " + LowerHex(line) + "\n";
  }
  return words;
}

// The log of a load that met one damaged record: one error line, naming
// its full key.
inline void ExpectOneLineNaming(const std::string& log, const std::string& key) {
  EXPECT_EQ(CountIn(log, "E: "), 1u) << log;
  EXPECT_EQ(CountIn(log, "\n"), 1u) << log;
  EXPECT_NE(log.find("\"" + key + "\""), std::string::npos) << log;
}

// The closed `database` still holds exactly `bytes` under `key` (a
// damaged record the load left where it was); closed again after.
inline void ExpectKept(ProjectIO::DBAccessor& database, const std::string& key, const std::string& bytes) {
  ASSERT_TRUE(database.Open(false, false));
  std::string kept;
  EXPECT_TRUE(database.GetRaw(key, kept));
  EXPECT_EQ(LowerHex(kept), LowerHex(bytes));
  database.Close();
}

class DamagedStores {
 public:
  explicit DamagedStores(std::string script) : m_script(std::move(script)) {}

  // The records every case starts from.
  void SetBase(std::map<std::string, std::string> base) { m_base = std::move(base); }
  const std::map<std::string, std::string>& Base() const { return m_base; }
  const std::filesystem::path& Folder() const { return m_temp.Path(); }

  // A store of its own with the base records and `changes` over them.
  std::unique_ptr<ProjectIO::DBAccessor> NewStore(const std::string& name,
                                                  const std::map<std::string, std::string>& changes) const {
    auto database = std::make_unique<ProjectIO::DBAccessor>();
    database->SetPath((m_temp.Path() / name).wstring());
    EXPECT_TRUE(database->Open(true, true));
    for (const auto& [key, value] : m_base) EXPECT_TRUE(database->PutRaw(key, value));
    for (const auto& [key, value] : changes) EXPECT_TRUE(database->PutRaw(key, value));
    return database;
  }

  // What a load gave: its log and the manager's lists in the script's words.
  struct Loaded {
    std::string log;
    std::string outcome;
  };
  // Snapshots `database`, has `load` load it, closes it and lists the case
  // `what` with `fields`; returns the log of the load.
  std::string LoadForOracle(ProjectIO::DBAccessor& database, const std::string& name, const std::string& fields,
                            const std::string& what, const std::function<Loaded(ProjectIO::DBAccessor&)>& load) {
    const std::filesystem::path before = m_temp.Path() / (name + ".before.json");
    const std::filesystem::path outcome = m_temp.Path() / (name + ".outcome.txt");
    WriteSnapshot(StoreContents(database), before);
    const Loaded loaded = load(database);
    WriteFileBytes(outcome, loaded.outcome);
    database.Close();
    m_manifest += (m_temp.Path() / name).string() + " " + before.string() + " " + fields + " " + outcome.string() +
                  " " + what + "\n";
    return loaded.log;
  }

  // The script's verdict on every case listed so far ("ok\n" when all hold),
  // or its exit status and output.
  std::string CheckAll() const {
    const std::filesystem::path manifest = m_temp.Path() / "manifest.txt";
    WriteFileBytes(manifest, m_manifest);
    std::string output;
    const int status = RunCommand(std::string(VOXMIRA_PYTHON) + " " + ShellQuote(m_script) + " checkmany " +
                                      ShellQuote(manifest.string()) + " 2>&1",
                                  &output);
    return status == 0 ? output : "exit " + std::to_string(status) + ":\n" + output;
  }

 private:
  TempDir m_temp;
  std::string m_script;
  std::map<std::string, std::string> m_base;
  std::string m_manifest;
};

}  // namespace TestSupport
