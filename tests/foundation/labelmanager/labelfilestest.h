#pragma once
// What the label file tests share: a store that scripts/files_oracle.py
// reads and writes through LevelDB's Python binding while the engine has it
// closed, and the oracle's checks of an export (built again from the
// store) and of an import (modelled from the file and the store before it).
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/labelmanager/labelmanager.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbiterator.h"
#include "support/oraclestore.h"
#include "support/testfiles.h"

namespace LabelFilesTesting {

namespace fs = std::filesystem;

inline std::string Script() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/files_oracle.py"; }

// files_oracle.py's output for `arguments` (a failing run fails the test).
inline std::string Oracle(const std::string& arguments) { return TestSupport::OracleOutput(Script(), arguments); }

inline std::string Q(const fs::path& path) { return TestSupport::ShellQuote(path.string()); }

// The oracle's form of a text: hex, "-" for the empty text.
inline std::string Hex(const std::string& text) {
  return text.empty() ? std::string("-") : TestSupport::LowerHex(reinterpret_cast<const unsigned char*>(text.data()),
                                                                 text.size());
}

// The longest text the oracle finds definable in `experiment`.
inline std::size_t Longest(const std::string& experiment = "default") {
  return static_cast<std::size_t>(std::stoul(Oracle("longest " + experiment)));
}

// The texts of an experiment's definitions in key order, decoded here from
// the stored bytes (<i length, then the text); "<damaged>" for a value that
// does not hold its length's bytes.
inline std::vector<std::string> DefinedTexts(const ProjectIO::DBAccessor& db, const std::string& experiment = "default") {
  std::vector<std::string> texts;
  for (ProjectIO::DBIterator it(db, experiment + "::labels::"); it.IsValid(); it.Next()) {
    std::string value;
    db.GetRaw(it.GetKey(), value);
    std::int32_t length = -1;
    if (value.size() >= 4) std::memcpy(&length, value.data(), 4);
    texts.push_back(length >= 0 && value.size() >= 4 + static_cast<std::size_t>(length)
                        ? value.substr(4, static_cast<std::size_t>(length))
                        : std::string("<damaged>"));
  }
  return texts;
}

// A manager given `core` (none: the store's kind of manager) and then the
// store.
inline std::unique_ptr<LabelManager> Opened(ProjectIO::DBAccessor& db, Core* core = nullptr) {
  auto manager = core != nullptr ? std::make_unique<LabelManager>(core) : std::make_unique<LabelManager>();
  manager->InjectDB(db);
  return manager;
}

class Store : public TestSupport::OracleStore {
 public:
  explicit Store(const std::string& name = "meta") : OracleStore(Script(), name) {}

  // "ok D" when `file` holds the export Python builds from the store (D
  // definitions left out as damaged), otherwise where they differ.
  std::string DumpCheck(const fs::path& file, const std::string& experiment = "default") {
    return Closed("dump", experiment + " " + Q(file));
  }
  // Each readable definition's text in key order, as Python's repr, a line
  // each.
  std::string Texts(const std::string& experiment = "default") { return Closed("texts", experiment); }
  // "ok KEYLENGTH" when the placed label is stored under the key Python
  // forms.
  std::string Instance(const std::string& text, const std::string& numbers, const std::string& experiment = "default") {
    return Closed("instance", experiment + " " + Hex(text) + " " + numbers);
  }

  struct Import {
    bool result = false;
    std::string check;  // the oracle's verdict: "ok N R" and "refused L" lines
  };
  // Imports `file` through `manager` (which shares this store) and has the
  // oracle check what it stored against its model of the import.
  Import Ingest(LabelManager& manager, const fs::path& file, const std::string& experiment = "default") {
    const fs::path before = Temp() / ("before" + std::to_string(m_imports++) + ".json");
    Closed("snapshot", Q(before));
    Import import;
    const std::time_t t0 = std::time(nullptr);
    import.result = manager.IngestCSV(file);
    const std::time_t t1 = std::time(nullptr);
    import.check = Closed("ingest", experiment + " " + Q(file) + " " + Q(before) + " " + std::to_string(t0) + " " +
                                        std::to_string(t1));
    return import;
  }

 private:
  int m_imports = 0;
};

}  // namespace LabelFilesTesting
