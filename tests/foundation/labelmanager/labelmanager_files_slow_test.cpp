// The label import on large and random input: one line of 100 MB whose
// texts of many megabytes are refused, each with a line naming its length,
// while its short texts are stored as scripts/files_oracle.py models them;
// and 1,000 small random files (commas, line ends, blanks, NUL bytes,
// invalid UTF-8, texts around the limit) imported in children bounded in
// time and memory, each defining exactly the texts the model says, in file
// order.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/labelmanager/labelmanager.h"
#include "labelfilestest.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbiterator.h"
#include "support/cutimports.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using namespace LabelFilesTesting;
using TestSupport::LogCapture;

TEST(LabelFilesLarge, AHundredMegabyteLineStoresItsShortTextsAndRefusesTheLongOnes) {
  Store store;
  const std::size_t longest = Longest();
  const fs::path in = store.Temp() / "big.csv";
  constexpr std::size_t k_size = 100u << 20;
  ASSERT_EQ(Oracle("big " + Q(in) + " " + std::to_string(k_size) + " " + std::to_string(longest)), "ok\n");
  ASSERT_EQ(fs::file_size(in), k_size);
  LogCapture log;
  const Store::Import import = store.Ingest(*Opened(store.Db()), in);
  EXPECT_FALSE(import.result);
  // Nucleus, Axon, "a\0b", two texts of invalid UTF-8, the text at the
  // limit, Dendrite and a NUL; the texts over it refused.
  const std::vector<std::string> lines = TestSupport::NonEmptyLines(import.check);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "ok 8 4") << import.check;
  EXPECT_EQ(DefinedTexts(store.Db()),
            (std::vector<std::string>{"Nucleus", "Axon", std::string("a\0b", 3), "\xff\xfe\x80", "caf\xc3\xa9",
                                      std::string(longest, 'z'), "Dendrite", std::string(1, '\0')}));
  ASSERT_EQ(lines.size(), 5u) << import.check;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string length = lines[i].substr(lines[i].find(' ') + 1);
    EXPECT_EQ(log.Count("\" is " + length + " bytes long; labels of the experiment \"default\" can be at most " +
                        std::to_string(longest) + " bytes, so it is not defined."),
              1u)
        << length;
  }
  EXPECT_EQ(TestSupport::NonEmptyLines(log.Text()).size(), 4u) << log.Text().substr(0, 2000);
}

struct Case {
  std::string name;
  int refused = 0;
  std::vector<std::string> texts;  // the new definitions, in order
};

std::vector<Case> ReadCases(const fs::path& expect) {
  std::vector<Case> cases;
  std::ifstream in(expect);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    Case c;
    std::string texts;
    if (!(words >> c.name >> c.refused)) continue;
    words >> texts;
    std::istringstream items(texts);
    std::string item;
    while (std::getline(items, item, ',')) c.texts.push_back(TestSupport::HexToBytes(item.substr(1)));
    cases.push_back(c);
  }
  return cases;
}

std::string Definition(const std::string& text) {
  const std::int32_t length = static_cast<std::int32_t>(text.size());
  return std::string(reinterpret_cast<const char*>(&length), 4) + text;
}

int ImportInChild(const fs::path& folder, const fs::path& files, const std::vector<Case>& cases) {
  ProjectIO::DBAccessor db;
  db.SetPath(folder);
  if (!db.Open(true, true)) return TestSupport::k_noStore;
  const std::string prefix = "default::labels::";
  const std::string axonKey = prefix + "2024-03-05T14:07:09ZAxon";
  const std::string somaKey = prefix + "2024-03-05T14:07:10Z";
  for (const Case& c : cases) {
    db.DeleteRange(prefix);
    db.PutRaw(axonKey, Definition("Axon"));
    db.PutRaw(somaKey, Definition("soma"));
    LabelManager manager;
    manager.InjectDB(db);
    const bool imported = manager.IngestCSV(files / c.name);
    std::vector<std::string> keys;
    for (ProjectIO::DBIterator it(db, prefix); it.IsValid(); it.Next())
      if (it.GetKey() != axonKey && it.GetKey() != somaKey) keys.push_back(it.GetKey());
    std::string problem;
    std::string value;
    if (imported != (c.refused == 0)) problem = imported ? "answered true with texts refused" : "answered false";
    if (!db.GetRaw(axonKey, value) || value != Definition("Axon") || !db.GetRaw(somaKey, value) ||
        value != Definition("soma"))
      problem = "changed a definition it found";
    if (problem.empty() && keys.size() != c.texts.size())
      problem = std::to_string(keys.size()) + " definitions, the model says " + std::to_string(c.texts.size());
    for (std::size_t i = 0; problem.empty() && i < keys.size(); ++i) {
      const std::string& key = keys[i];
      const std::string stamp = key.substr(prefix.size(), 20);
      // The stamps are of one width, so the key order is their order.
      if (key != prefix + stamp + c.texts[i])
        problem = "definition " + std::to_string(i) + " is not the model's text at its place";
      else if (i > 0 && keys[i - 1].substr(prefix.size(), 20) >= stamp)
        problem = "definition " + std::to_string(i) + " has no later stamp than the one before";
      else if (!db.GetRaw(key, value) || value != Definition(c.texts[i]))
        problem = "definition " + std::to_string(i) + " holds another value";
    }
    if (!problem.empty()) {
      std::fprintf(stderr, "MISMATCH %s (model: %zu texts, %d refused): %s\n", c.name.c_str(), c.texts.size(),
                   c.refused, problem.c_str());
      return TestSupport::k_mismatch;
    }
  }
  return TestSupport::k_asModelled;
}

TEST(LabelFilesFuzz, RandomSmallFilesDefineWhatTheModelSays) {
  TestSupport::TempDir dir;
  const fs::path files = dir / "files";
  fs::create_directories(files);
  ASSERT_EQ(Oracle("fuzz " + Q(files) + " 1000 86 " + std::to_string(Longest())), "ok\n");
  const std::vector<Case> cases = ReadCases(files / "expect.txt");
  ASSERT_EQ(cases.size(), 1000u);
  std::size_t refusing = 0;
  std::size_t empty = 0;
  for (const Case& c : cases) {
    refusing += c.refused > 0 ? 1 : 0;
    empty += c.texts.empty() ? 1 : 0;
  }
  // Each road is taken.
  EXPECT_GT(refusing, 0u);
  EXPECT_GT(empty, 0u);
  EXPECT_LT(empty, 1000u);
  TestSupport::ImportCutsInChildren(cases, dir.Path(), [&](const fs::path& store, const std::vector<Case>& batch) {
    return ImportInChild(store, files, batch);
  });
}

}  // namespace
