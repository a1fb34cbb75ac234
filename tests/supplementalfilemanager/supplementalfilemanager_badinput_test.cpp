// Hostile and damaged input of the room display (run under AddressSanitizer):
// a peer's bytes through the world state (a PNG cut at 1,000 points, one
// declaring 100,000 x 100,000 pixels, garbage, zero bytes), peers' names
// holding folders, "..", NUL or 10,000 characters, library files that are no
// PNG inside, damaged card files shown, published and opened, and a video
// the decoder cannot open. The display keeps what it showed, each refusal is
// one warning naming the file, and nothing is written outside the fixed work
// files.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cards/cardmanager.h"
#include "support/logcapture.h"

#include "displayfixture.h"

namespace {

using namespace SupplementalDisplayTesting;

class SupplementalBadInputTest : public DisplayTest {
 protected:
  // A participant's frames follow the world state.
  void Peer(const std::string& name, const std::string& bytes) {
    m_core->GetWorldState()->SetSupplementalImage(name, InMemory(bytes));
    m_client->SetState(2);
    m_manager->Update(0.0);
  }
  // Every file below the test's home, by its path relative to the
  // program-data folder.
  std::set<std::string> FilesBelowHome() const {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(m_dir.Path() / "home"))
      if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), m_base).generic_string());
    return files;
  }
};

TEST_F(SupplementalBadInputTest, APeersDamagedPicturesLeaveTheDisplay) {
  Library({Png("supplemental/a.png", 64, 48, "RGB", 3)});
  Files({Png("peer/good.png", 64, 48, "RGB", 4), LyingPng("peer/huge.png", 100000, 100000)});
  m_manager->SetDisplayImage("supplemental/a.png");
  const std::string before = ShownBytes();
  ASSERT_FALSE(before.empty());
  const std::string good = FileBytes("peer/good.png");

  struct Case {
    std::string name;
    std::string bytes;
    bool warned;  // zero bytes are no source at all: silently nothing
  };
  std::vector<Case> cases = {
      {"huge.png", FileBytes("peer/huge.png"), true},
      {"garbage.png", std::string(5000, '\x5a'), true},
      {"zero.png", std::string(), false},
      {"signature.png", good.substr(0, 8), true},
  };
  for (int i = 0; i < 1000; ++i) {
    const std::size_t cut = 1 + static_cast<std::size_t>(i) * (good.size() - 2) / 999;
    cases.push_back({"cut" + std::to_string(i) + ".png", good.substr(0, cut), true});
  }
  TestSupport::LogCapture log;
  for (const Case& c : cases) {
    log.Clear();
    Peer(c.name, c.bytes);
    ASSERT_TRUE(ShownBytes() == before) << c.name << " (" << c.bytes.size() << " bytes)";
    EXPECT_EQ(m_room->GetDisplayState(), 1) << c.name;
    EXPECT_EQ(log.Count("\"" + c.name + "\" cannot be shown"), c.warned ? 1u : 0u) << c.name << "\n" << log.Text();
  }
  // The whole picture after all that is shown.
  Peer("good.png", good);
  EXPECT_EQ(ShownAgainst("peer/good.png")["differing"].asInt(), 0);
}

TEST_F(SupplementalBadInputTest, APeersNameIsUsedByItsLastComponentOnlyAndNeverWritten) {
  Library({Png("supplemental/a.png", 30, 20)});
  Files({Png("peer/good.png", 40, 20, "RGB", 5)});
  const std::string good = FileBytes("peer/good.png");
  const std::set<std::string> start = FilesBelowHome();

  struct Case {
    std::string name;
    std::string expectedName;
    bool shown;
  };
  const std::string longName(10000, 'n');
  const std::vector<Case> cases = {
      {"../../escape.png", "escape.png", true},
      {"supplemental/../../../../tmp/x.png", "x.png", true},
      {"/etc/passwd.png", "passwd.png", true},
      {std::string("a\0b/..\0.png", 11), fs::path(std::string("a\0b/..\0.png", 11)).filename().string(), true},
      {longName + ".png", longName + ".png", true},
      {longName, longName, false},
      {"..", "..", false},
      {"folder/", "", false},
      {"../../a.png", "a.png", true},
  };
  for (const Case& c : cases) {
    m_room->SetDisplayState(0);
    Peer(c.name, good);
    EXPECT_EQ(m_manager->GetDisplayImageName(), c.expectedName) << c.name.substr(0, 40);
    EXPECT_EQ(m_room->GetDisplayState(), c.shown ? 1 : 0) << c.name.substr(0, 40);
    m_client->SetState(0);
    m_manager->Update(0.0);
  }
  // Only the fixed work file was added.
  std::set<std::string> added;
  for (const std::string& file : FilesBelowHome())
    if (start.count(file) == 0) added.insert(file);
  EXPECT_EQ(added, (std::set<std::string>{"_supplementalImage.png"}));
  EXPECT_TRUE(FileBytes("_supplementalImage.png") == good);
}

TEST_F(SupplementalBadInputTest, LibraryFilesThatAreNoPicturesLeaveTheDisplayWithOneWarning) {
  Library({Png("supplemental/a.png", 30, 20), Bytes("supplemental/bytes.png", 3000, 7), Bytes("supplemental/empty.png", 0),
           LyingPng("supplemental/huge.png", 100000, 100000), Png("supplemental/grey16.png", 20, 20, "L")});
  m_manager->SetDisplayImage("supplemental/a.png");
  const std::string before = ShownBytes();
  TestSupport::LogCapture log;
  for (const char* name : {"bytes.png", "empty.png", "huge.png"}) {
    log.Clear();
    m_manager->SetDisplayImage(std::string("supplemental/") + name);
    EXPECT_TRUE(ShownBytes() == before) << name;
    EXPECT_EQ(m_room->GetDisplayState(), 1) << name;
    EXPECT_EQ(log.Count(std::string("\"") + name + "\" cannot be shown"), 1u) << name << "\n" << log.Text();
  }
}

TEST_F(SupplementalBadInputTest, DamagedCardFilesAreRefusedWherePictureSharingOrOpeningReadsThem) {
  Files({Png("pictures/card.png", 90, 60)});
  Library({Png("supplemental/a.png", 30, 20)});
  CardFile("supplemental/whole.vxc", "pictures/card.png");
  const std::string whole = FileBytes("supplemental/whole.vxc");
  TestSupport::WriteFileBytes(Abs("supplemental/cut.vxc"), whole.substr(0, whole.size() / 2));
  TestSupport::WriteFileBytes(Abs("supplemental/empty.vxc"), "");
  TestSupport::WriteFileBytes(Abs("supplemental/garbage.vxc"), std::string(4000, '\xff'));
  // A whole record whose picture is no PNG.
  CardRecord card;
  card.m_projectName = "main";
  card.m_imageDataFull = "bm90IGEgcGljdHVyZQ==";
  ASSERT_TRUE(CardManager::SaveCardToFile(card, Abs("supplemental/nopicture.vxc")));
  for (const char* name : {"cut.vxc", "empty.vxc", "garbage.vxc", "nopicture.vxc"})
    m_library->AddPath(std::string("supplemental/") + name);

  m_manager->SetDisplayImage("supplemental/a.png");
  const std::string before = ShownBytes();
  TestSupport::LogCapture log;
  for (const char* name : {"cut.vxc", "empty.vxc", "garbage.vxc", "nopicture.vxc"}) {
    const std::string entry = std::string("supplemental/") + name;
    log.Clear();
    m_client->SetState(0);
    m_manager->SetDisplayImage(entry);
    EXPECT_TRUE(ShownBytes() == before) << name;
    EXPECT_EQ(m_room->GetDisplayState(), 1) << name;
    EXPECT_EQ(log.Count(name), 1u) << name << "\n" << log.Text();

    // Published as a participant: nothing goes out.
    log.Clear();
    m_client->SetState(2);
    NewItems();
    m_manager->SetDisplayImage(entry);
    RunJobs();
    EXPECT_TRUE(NewItems().empty()) << name;
    EXPECT_EQ(log.Count(name), 1u) << name << "\n" << log.Text();

    // Opened: a card that does not read restores nothing.
    m_client->SetState(0);
    const std::size_t told = m_client->GetSentProjectNames().size();
    log.Clear();
    m_manager->LaunchVXC(entry);
    RunJobs();
    if (std::string(name) != "nopicture.vxc") {
      EXPECT_EQ(m_client->GetSentProjectNames().size(), told) << name;
      EXPECT_EQ(log.Count(name), 1u) << name << "\n" << log.Text();
    }
  }
}

TEST_F(SupplementalBadInputTest, AVideoTheDecoderCannotOpenIsItsReportAndPlayingGoesOn) {
  // Pseudo-random bytes under a clip's name.
  Library({Bytes("supplemental/v.mp4", 100)});
  TestSupport::LogCapture log;
  m_manager->SetDisplayImage("supplemental/v.mp4");
  EXPECT_EQ(m_manager->GetDisplayImageName(), "v.mp4");
  EXPECT_FALSE(m_decoder->IsOpen());
  EXPECT_FALSE(m_decoder->GetIsPlaying());
  EXPECT_EQ(log.Count("Could not open file " + Abs("supplemental/v.mp4").string() + ": "), 1u) << log.Text();
}

}  // namespace
