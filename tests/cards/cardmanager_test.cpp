// The card store against Python: what the manager stores is read back with
// plyvel and struct once it is closed, what Python writes is listed by the
// manager, and saved pictures are read by PIL.
#include <gtest/gtest.h>
#include <json/json.h>
#include <leveldb/db.h>
#include <leveldb/options.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cardstorefixture.h"
#include "cards/cardrecordcodec.h"
#include "core/core.h"
#include "support/childprocess.h"
#include "support/logcapture.h"
#include "support/messageboxrecorder.h"
#include "support/settingsscope.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"

namespace {

using namespace CardStoreTesting;

std::uint32_t Bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

std::string Hex(const std::string& text) { return TestSupport::LowerHex(text); }

std::string Encode(const CardRecord& card) {
  const VF::FileHandle file(new VF::MemoryFileAppenable(), VF::Path());
  VFSerialisation::Write(file, card);
  return std::string(file.GetPointerConst(), file.GetSize());
}

// The struct parser's card against ours, member for member (floats as
// their bit patterns, texts as hex).
void ExpectPythonCard(const Json::Value& python, const CardRecord& card, const std::string& where) {
  auto floats = [&](const char* name, const float* values, int n) {
    ASSERT_EQ(python[name].size(), static_cast<unsigned>(n)) << where << " " << name;
    for (int i = 0; i < n; ++i) EXPECT_EQ(python[name][i].asUInt(), Bits(values[i])) << where << " " << name << i;
  };
  // struct's quaternions are x, y, z, w: glm keeps them in that order too.
  floats("m_user_position", &card.m_user_position[0], 3);
  floats("m_user_rotation", &card.m_user_rotation[0], 4);
  floats("m_scene_position", &card.m_scene_position[0], 3);
  floats("m_scene_rotation", &card.m_scene_rotation[0], 4);
  floats("m_scene_scale", &card.m_scene_scale[0], 3);
  EXPECT_EQ(python["m_title"].asString(), Hex(card.m_title)) << where;
  EXPECT_EQ(python["m_description"].asString(), Hex(card.m_description)) << where;
  EXPECT_EQ(python["m_projectName"].asString(), Hex(card.m_projectName)) << where;
  EXPECT_EQ(python["m_shaderSettings"].asString(), Hex(card.m_shaderSettings)) << where;
  EXPECT_EQ(python["m_imageFilename"].asString(), Hex(card.m_imageFilename)) << where;
  EXPECT_EQ(python["m_imageDataFull"].asString(), Hex(card.m_imageDataFull)) << where;
  EXPECT_EQ(python["m_imageDataThumbnail"].asString(), Hex(card.m_imageDataThumbnail)) << where;
  EXPECT_EQ(python["m_currentFrame"].asInt(), card.m_currentFrame) << where;
  EXPECT_EQ(python["m_hasPose"].asBool(), card.m_hasPose) << where;
  if (card.m_hasPose) {
    EXPECT_EQ(python["m_has_2"].asBool(), card.m_has_2) << where;
    floats("m_position_2", &card.m_position_2[0], 3);
    floats("m_rotation_2", &card.m_rotation_2[0], 4);
    floats("m_scale_2", &card.m_scale_2[0], 3);
    EXPECT_EQ(python["m_projectName_2"].asString(), Hex(card.m_projectName_2)) << where;
    EXPECT_EQ(python["m_shaderSettings_2"].asString(), Hex(card.m_shaderSettings_2)) << where;
  }
}

std::set<std::string> Ids(const ProjectCards& cards) {
  std::set<std::string> ids;
  for (const auto& [id, card] : cards) ids.insert(id);
  return ids;
}

using CardStore = CardStoreTest;

// Projects whose names extend one another's: A, "A B" (sorts just before
// A's keys), AB and "A:B" (sort after) and an id that holds "::". Each
// project lists exactly its own cards with the whole id; the database
// holds exactly the keys and records written.
TEST_F(CardStore, ListsExactlyTheProjectsOwnCardsWithWholeIds) {
  struct Stored {
    std::string project;
    std::string id;
  };
  const std::vector<Stored> stored = {
      {"A", "1"}, {"A", "id:with::colons"}, {"A B", "2"}, {"AB", "3"}, {"A:B", "4"}, {"B", "6"}};
  std::map<std::string, CardRecord> written;
  {
    CardManager cards;
    int n = 0;
    for (const Stored& s : stored) {
      CardRecord card = FullCard(s.project, n++);
      // Every other card without a pose: the second block is not written.
      if (n % 2 == 0) card.m_hasPose = false;
      ASSERT_TRUE(cards.SaveCardToDB(s.project, s.id, card));
      written[s.project + "::" + s.id] = card;
    }
    struct Listing {
      std::string project;
      std::set<std::string> ids;
    };
    const std::vector<Listing> listings = {
        {"A", {"1", "id:with::colons"}}, {"A B", {"2"}}, {"AB", {"3"}}, {"A:B", {"4"}}, {"B", {"6"}},
        {"", {}},                        {"0", {}},     {"C", {}},    {"A ", {}}};
    for (const Listing& l : listings) {
      const ProjectCards listed = cards.GetProjectCards(l.project);
      EXPECT_EQ(Ids(listed), l.ids) << "project \"" << l.project << "\"";
      for (const auto& [id, card] : listed) {
        CardRecord expected = written.at(l.project + "::" + id);
        if (!expected.m_hasPose) {
          expected.m_has_2 = false;
          expected.m_position_2 = CardRecord().m_position_2;
          expected.m_rotation_2 = CardRecord().m_rotation_2;
          expected.m_scale_2 = CardRecord().m_scale_2;
          expected.m_projectName_2.clear();
          expected.m_shaderSettings_2.clear();
        }
        ExpectSameCard(card, expected, l.project + "::" + id);
      }
    }
    // The whole id reads the card; a part of it does not.
    EXPECT_EQ(cards.GetCard("A", "id:with::colons").m_title, written.at("A::id:with::colons").m_title);
    EXPECT_EQ(cards.GetCard("A", "colons").m_title, "");
    EXPECT_EQ(cards.GetCard("A", "colons").m_currentFrame, -1);
  }
  const Json::Value entries = ReadStore();
  ASSERT_EQ(entries.size(), stored.size());
  for (const Json::Value& entry : entries) {
    const std::string key = TestSupport::HexToBytes(entry["key"].asString());
    ASSERT_EQ(written.count(key), 1u) << key;
    ASSERT_FALSE(entry.isMember("error")) << key << ": " << entry["error"].asString();
    EXPECT_EQ(entry["used"].asUInt(), entry["size"].asUInt()) << key;
    ExpectPythonCard(entry["card"], written.at(key), key);
  }
}

// Deleting: a key that never was is deleted too; a stored one is gone for
// the manager and for plyvel; overwriting keeps one key.
TEST_F(CardStore, DeletesAndOverwrites) {
  {
    CardManager cards;
    EXPECT_TRUE(cards.DeleteCard("A", "missing"));
    ASSERT_TRUE(cards.SaveCardToDB("A", "x", FullCard("A", 1)));
    ASSERT_TRUE(cards.SaveCardToDB("A", "y", FullCard("A", 2)));
    ASSERT_TRUE(cards.SaveCardToDB("A", "y", FullCard("A", 3)));
    EXPECT_TRUE(cards.DeleteCard("A", "x"));
    EXPECT_EQ(cards.GetCard("A", "x").m_title, "");
    EXPECT_EQ(Ids(cards.GetProjectCards("A")), std::set<std::string>{"y"});
    EXPECT_EQ(cards.GetCard("A", "y").m_currentFrame, 3);
  }
  const Json::Value entries = ReadStore();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["key"].asString(), Hex("A::y"));
  EXPECT_EQ(entries[0]["card"]["m_currentFrame"].asInt(), 3);
}

// Cards that Python wrote (struct, plyvel) are listed and read by the
// manager: the reading side of the same key and value format.
TEST_F(CardStore, ReadsCardsPythonWrote) {
  std::filesystem::create_directories(CardsFolder().parent_path());
  Json::Value request(Json::objectValue);
  request["db"] = CardsFolder().string();
  Json::Value card(Json::objectValue);
  card["m_title"] = Hex("from python");
  card["m_projectName"] = Hex("P");
  card["m_currentFrame"] = 42;
  card["m_hasPose"] = true;
  card["m_has_2"] = true;
  card["m_projectName_2"] = Hex("Q");
  Json::Value position(Json::arrayValue);
  for (double v : {0.1, -2.5, 1e30}) position.append(v);
  card["m_scene_position"] = position;
  Json::Value entry(Json::objectValue);
  entry["key"] = Hex("P::py-1");
  entry["card"] = card;
  request["entries"].append(entry);
  ASSERT_EQ(Store("write", request)["written"].asInt(), 1);

  CardManager cards;
  const ProjectCards listed = cards.GetProjectCards("P");
  ASSERT_EQ(Ids(listed), std::set<std::string>{"py-1"});
  const CardRecord& read = listed.at("py-1");
  EXPECT_EQ(read.m_title, "from python");
  EXPECT_EQ(read.m_currentFrame, 42);
  EXPECT_TRUE(read.m_has_2);
  EXPECT_EQ(read.m_projectName_2, "Q");
  // Python's doubles narrowed to float32, as struct packs them.
  EXPECT_EQ(read.m_scene_position, glm::vec3(0.1f, -2.5f, 1e30f));
}

// Every cut of a whole record (at most 1,000 of them) stored as a value:
// the manager lists exactly the values that struct's parser reads, skips the
// others with a warning naming project and id, and GetCard gives a default
// card for them.
TEST_F(CardStore, CutValuesAreSkippedWithTheirKeys) {
  CardRecord card = FullCard("P", 7);
  card.m_description = std::string(300, 'd');
  const std::string whole = Encode(card);
  const std::size_t cuts = std::min<std::size_t>(whole.size(), 1000);
  {
    leveldb::DB* raw = nullptr;
    leveldb::Options options;
    options.create_if_missing = true;
    std::filesystem::create_directories(CardsFolder().parent_path());
    ASSERT_TRUE(leveldb::DB::Open(options, CardsFolder().string(), &raw).ok());
    std::unique_ptr<leveldb::DB> db(raw);
    for (std::size_t n = 0; n < cuts; ++n) {
      char id[16];
      std::snprintf(id, sizeof id, "cut%04zu", n);
      ASSERT_TRUE(db->Put(leveldb::WriteOptions(), std::string("P::") + id, whole.substr(0, n)).ok());
    }
  }
  std::set<std::string> readable;
  for (const Json::Value& entry : ReadStore())
    if (!entry.isMember("error")) readable.insert(entry["id"].asString());
  // Only the record that ends after the pose flag reads.
  EXPECT_EQ(readable.size(), 1u);

  TestSupport::LogCapture log;
  CardManager cards;
  const ProjectCards listed = cards.GetProjectCards("P");
  EXPECT_EQ(Ids(listed), readable);
  EXPECT_EQ(log.Count("W: Cards: the stored card \"cut"), cuts - readable.size()) << log.Text();
  EXPECT_TRUE(log.Has("W: Cards: the stored card \"cut0000\" of project \"P\" is damaged (IO Error.")) << log.Text();
  log.Clear();
  const CardRecord damaged = cards.GetCard("P", "cut0050");
  ExpectSameCard(damaged, CardRecord(), "cut0050");
  EXPECT_TRUE(log.Has("W: Cards: the stored card \"cut0050\" of project \"P\"")) << log.Text();
}

// A database that cannot be opened, as a table: a regular file where the
// folder should be, and another process holding its lock. One line with
// the path and LevelDB's reason, then every operation's failure result;
// saving still writes the picture and still tells the host.
TEST_F(CardStore, ADatabaseThatDoesNotOpenFailsEveryOperation) {
  struct Case {
    const char* name;
    const char* reason;
  };
  for (const Case& c : {Case{"a regular file", "IO error"}, Case{"a lock held elsewhere", "lock"}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::unique_ptr<TestSupport::ChildProgram> holder;
    if (std::string(c.name) == "a regular file") {
      std::filesystem::create_directories(CardsFolder().parent_path());
      TestSupport::WriteFileBytes(CardsFolder(), "not a database");
    } else {
      TestSupport::TempDir dir;
      Json::Value request(Json::objectValue);
      request["db"] = CardsFolder().string();
      TestSupport::WriteFileBytes(dir / "hold.json", TestSupport::CompactJson(request));
      TestSupport::ChildProgram::Options options;
      options.holdInput = true;
      holder = std::make_unique<TestSupport::ChildProgram>(
          std::vector<std::string>{VOXMIRA_PYTHON, std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/card_store.py", "hold",
                                   (dir / "hold.json").string()},
          options);
      ASSERT_EQ(holder->ReadLine(std::chrono::seconds(20)), "ready");
    }
    TestSupport::LogCapture log;
    TestSupport::MessageBoxRecorder boxes;
    {
      CardManager cards;
      EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
      EXPECT_TRUE(log.Has("E: Cards: the card database \"" + CardsFolder().string() + "\" could not be opened (")) << log.Text();
      EXPECT_TRUE(log.Has(c.reason)) << log.Text();
      // Without a Core nobody is told.
      EXPECT_TRUE(boxes.Texts().empty());
      EXPECT_FALSE(cards.SaveCardToDB("A", "1", FullCard("A", 1)));
      EXPECT_FALSE(cards.DeleteCard("A", "1"));
      ExpectSameCard(cards.GetCard("A", "1"), CardRecord(), "GetCard");
      EXPECT_TRUE(cards.GetProjectCards("A").empty());
      ThreadCallback saved;
      cards.SetCardSavedCallback(&saved);
      const std::string name = cards.SaveCard(FullCard("A", 1), Pattern(16, 8));
      ASSERT_TRUE(PumpUntil([&] { return !saved.threads.empty(); }));
      EXPECT_TRUE(std::filesystem::is_regular_file(PicturesFolder() / name)) << name;
    }
    if (holder) holder->CloseInput();
    holder.reset();
  }
}

// The notice of a database that does not open: only for the Core's own
// manager in a child window (this Core has no VR selector, so nothing is
// bound to SteamVR), with the product's text, once.
TEST_F(CardStore, TheNoticeNeedsAChildWindow) {
  for (const bool child : {true, false}) {
    SCOPED_TRACE(child ? "child window" : "own window");
    SetUp();
    std::filesystem::create_directories(CardsFolder().parent_path());
    TestSupport::WriteFileBytes(CardsFolder(), "not a database");
    TestSupport::SettingsScope settings;
    settings.SetBool("childWindow", child);
    TestSupport::MessageBoxRecorder boxes;
    TestSupport::LogCapture log;
    {
      Core core;
      ASSERT_NE(core.GetCardManager(), nullptr);
      EXPECT_TRUE(core.GetCardManager()->GetProjectCards("A").empty());
    }
    EXPECT_TRUE(log.Has("could not be opened")) << log.Text();
    if (child) {
      ASSERT_EQ(boxes.Texts().size(), 1u);
      // The box's text ends in the line break that notifications add.
      EXPECT_EQ(boxes.Texts()[0],
                "Voxmira can't seem to access your cards. Card features will be disabled for now, and pictures "
                "taken in Voxmira will just be saved in your user pictures directory.\n");
    } else {
      EXPECT_TRUE(boxes.Texts().empty());
    }
  }
}

// SaveCard end to end: the PNG in the pictures folder is the picture
// upright, the card under a version-4 id carries exactly those bytes as
// Base64 and an eighth-size thumbnail, its other members as given, and
// the host hears of it on the frame thread. A second save in the same
// second gets its own file and id.
TEST_F(CardStore, SavedCardsCarryTheirPictures) {
  const int w = 40;
  const int h = 24;
  const Raster first = Pattern(w, h, 1);
  const Raster second = Pattern(w, h, 9);
  std::string names[2];
  CardRecord given = FullCard("My Project", 5);
  given.m_imageDataFull.clear();
  given.m_imageDataThumbnail.clear();
  given.m_imageFilename = "kept as given";
  {
    CardManager cards;
    ThreadCallback saved;
    cards.SetCardSavedCallback(&saved);
    names[0] = cards.SaveCard(given, first);
    names[1] = cards.SaveCard(given, second);
    // The jobs are done on the workers; the host hears of them only when
    // the frame thread processes the pool's callbacks.
    TaskManager::GetInstance()->WaitForAll();
    EXPECT_TRUE(saved.threads.empty());
    ASSERT_TRUE(PumpUntil([&] { return saved.threads.size() == 2; }));
    for (const std::thread::id& thread : saved.threads) EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_EQ(cards.GetProjectCards("My Project").size(), 2u);
  }
  const std::regex stamp(R"(My Project/\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(_2)?\.png)");
  for (const std::string& name : names) EXPECT_TRUE(std::regex_match(name, stamp)) << name;
  EXPECT_NE(names[0], names[1]);
  if (names[0].substr(0, names[0].size() - 4) == names[1].substr(0, names[0].size() - 4))
    EXPECT_EQ(names[1].substr(names[0].size() - 4), "_2.png");

  const Json::Value entries = ReadStore();
  ASSERT_EQ(entries.size(), 2u);
  const std::regex version4("^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$");
  Json::Value request(Json::objectValue);
  for (const Json::Value& entry : entries) {
    EXPECT_EQ(entry["project"].asString(), "My Project");
    EXPECT_TRUE(std::regex_match(entry["id"].asString(), version4)) << entry["id"].asString();
    const Json::Value& card = entry["card"];
    EXPECT_EQ(card["m_imageFilename"].asString(), Hex("kept as given"));
    EXPECT_EQ(card["m_title"].asString(), Hex(given.m_title));
    EXPECT_EQ(card["m_projectName_2"].asString(), Hex(given.m_projectName_2));
    const std::string full = TestSupport::HexToBytes(card["m_imageDataFull"].asString());
    const std::string thumbnail = TestSupport::HexToBytes(card["m_imageDataThumbnail"].asString());
    Json::Value b64(Json::objectValue);
    b64["base64"] = full;
    request["pictures"].append(b64);
    Json::Value thumb(Json::objectValue);
    thumb["base64"] = thumbnail;
    request["pictures"].append(thumb);
  }
  for (const std::string& name : names) {
    Json::Value file(Json::objectValue);
    file["file"] = (PicturesFolder() / name).string();
    request["pictures"].append(file);
  }
  const Json::Value pictures = Store("png", request)["pictures"];
  ASSERT_EQ(pictures.size(), 6u);
  const std::set<std::string> expectedRows = {UprightHex(first), UprightHex(second)};
  std::set<std::string> fileRows;
  for (int i = 4; i < 6; ++i) {
    EXPECT_EQ(pictures[i]["format"].asString(), "PNG");
    EXPECT_EQ(pictures[i]["width"].asInt(), w);
    EXPECT_EQ(pictures[i]["height"].asInt(), h);
    fileRows.insert(pictures[i]["rgba"].asString());
  }
  EXPECT_EQ(fileRows, expectedRows);
  // Each card's picture is one of the files byte for byte, and each file
  // is one card's.
  std::set<std::string> matched;
  for (int c = 0; c < 2; ++c) {
    const Json::Value& full = pictures[2 * c];
    const Json::Value& thumbnail = pictures[2 * c + 1];
    EXPECT_EQ(thumbnail["width"].asInt(), w / 8);
    EXPECT_EQ(thumbnail["height"].asInt(), h / 8);
    EXPECT_EQ(full["width"].asInt(), w);
    for (const std::string& name : names) {
      Json::Value same(Json::objectValue);
      same["file"] = (PicturesFolder() / name).string();
      same["base64"] = TestSupport::HexToBytes(entries[c]["card"]["m_imageDataFull"].asString());
      Json::Value one(Json::objectValue);
      one["pictures"].append(same);
      if (Store("png", one)["pictures"][0]["same_bytes"].asBool()) matched.insert(name);
    }
  }
  EXPECT_EQ(matched.size(), 2u);
}

// Thumbnails at the edges: a constant colour keeps its colour, and a
// picture under 8 pixels a side still gets one pixel a side.
TEST_F(CardStore, ThumbnailsOfSmallAndPlainPictures) {
  struct Case {
    int w, h, tw, th;
    bool constant;
  };
  const std::uint8_t colour[4] = {200, 40, 90, 255};
  const std::vector<Case> cases = {{5, 5, 1, 1, false}, {64, 7, 8, 1, false}, {3, 17, 1, 2, false},
                                   {48, 32, 6, 4, true}};
  std::vector<std::string> names;
  {
    CardManager cards;
    ThreadCallback saved;
    cards.SetCardSavedCallback(&saved);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      cards.SaveCard(FullCard("T" + std::to_string(i), 0),
                     c.constant ? Constant(c.w, c.h, colour) : Pattern(c.w, c.h));
    }
    ASSERT_TRUE(PumpUntil([&] { return saved.threads.size() == cases.size(); }));
  }
  std::map<std::string, std::string> thumbnails;
  for (const Json::Value& entry : ReadStore())
    thumbnails[entry["project"].asString()] =
        TestSupport::HexToBytes(entry["card"]["m_imageDataThumbnail"].asString());
  ASSERT_EQ(thumbnails.size(), cases.size());
  Json::Value request(Json::objectValue);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Json::Value item(Json::objectValue);
    item["base64"] = thumbnails.at("T" + std::to_string(i));
    request["pictures"].append(item);
  }
  const Json::Value pictures = Store("png", request)["pictures"];
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    EXPECT_EQ(pictures[static_cast<int>(i)]["width"].asInt(), c.tw);
    EXPECT_EQ(pictures[static_cast<int>(i)]["height"].asInt(), c.th);
    if (c.constant) {
      const std::string rgba = TestSupport::HexToBytes(pictures[static_cast<int>(i)]["rgba"].asString());
      ASSERT_EQ(rgba.size(), static_cast<std::size_t>(c.tw * c.th * 4));
      for (std::size_t p = 0; p < rgba.size(); p += 4)
        for (int k = 0; k < 4; ++k)
          EXPECT_NEAR(static_cast<unsigned char>(rgba[p + k]), colour[k], 1) << "pixel " << p / 4 << " " << k;
    }
  }
}

// The project name becomes one folder of the pictures folder: path
// characters and dot names cannot reach outside it.
TEST_F(CardStore, PictureFoldersStayInsideThePicturesFolder) {
  struct Case {
    const char* project;
    const char* folder;
  };
  const std::vector<Case> cases = {{"../../outside", ".._.._outside"}, {"a/b\\c", "a_b_c"}, {"..", "__"},
                                   {"", "_"},                         {"x:y*z?", "x_y_z_"}};
  std::vector<std::string> names;
  {
    CardManager cards;
    ThreadCallback saved;
    cards.SetCardSavedCallback(&saved);
    for (const Case& c : cases) names.push_back(cards.SaveCard(FullCard(c.project, 0), Pattern(8, 8)));
    ASSERT_TRUE(PumpUntil([&] { return saved.threads.size() == cases.size(); }));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::filesystem::path name(names[i]);
    EXPECT_EQ(name.parent_path().string(), cases[i].folder) << cases[i].project;
    EXPECT_TRUE(std::filesystem::is_regular_file(PicturesFolder() / name)) << names[i];
  }
  // Nothing beside the pictures folder.
  for (const auto& item : std::filesystem::directory_iterator(PicturesFolder().parent_path()))
    EXPECT_EQ(item.path(), PicturesFolder()) << item.path();
}

// Card files: the pair of SaveCardToFile and GetSupplementalCard returns an
// equal card with a pose and the second project's defaults without one; a
// file is replaced whole (no temporary left); a folder that is not there,
// or a missing file, fails plainly; a cut file throws the reader's error.
TEST_F(CardStore, CardFilesRoundTripAndFailPlainly) {
  TestSupport::TempDir dir;
  const std::filesystem::path path = dir / "card.vxc";
  const CardRecord posed = FullCard("A", 3);
  ASSERT_TRUE(CardManager::SaveCardToFile(posed, path));
  ExpectSameCard(CardManager::GetSupplementalCard(path), posed, "posed");
  Json::Value decoded =
      TestSupport::ParseJson([&] {
        std::string out;
        TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                    TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/card_record.py") +
                                    " decode " + TestSupport::ShellQuote(path.string()),
                                &out);
        return out;
      }());
  ExpectPythonCard(decoded, posed, "file");

  CardRecord unposed = FullCard("A", 4);
  unposed.m_hasPose = false;
  ASSERT_TRUE(CardManager::SaveCardToFile(unposed, path));
  CardRecord expected = unposed;
  expected.m_has_2 = false;
  expected.m_position_2 = CardRecord().m_position_2;
  expected.m_rotation_2 = CardRecord().m_rotation_2;
  expected.m_scale_2 = CardRecord().m_scale_2;
  expected.m_projectName_2.clear();
  expected.m_shaderSettings_2.clear();
  ExpectSameCard(CardManager::GetSupplementalCard(path), expected, "unposed");
  std::vector<std::string> files;
  for (const auto& item : std::filesystem::directory_iterator(dir.Path())) files.push_back(item.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"card.vxc"});

  TestSupport::LogCapture log;
  EXPECT_FALSE(CardManager::SaveCardToFile(posed, dir / "missing" / "card.vxc"));
  EXPECT_TRUE(log.Has("card.vxc\" cannot be written: No such file or directory")) << log.Text();
  ExpectSameCard(CardManager::GetSupplementalCard(dir / "absent.vxc"), CardRecord(), "absent");

  // The file cut at every point (at most 1,000): only the cut right after
  // the pose flag (where an older writer stopped) reads, as the card
  // without its second project; every other cut throws the reader's error.
  const std::string whole = Encode(posed);
  CardRecord older = posed;
  older.m_hasPose = false;
  const std::size_t olderEnd = Encode(older).size();
  int reads = 0;
  for (std::size_t n = 0; n < std::min<std::size_t>(whole.size(), 1000); ++n) {
    TestSupport::WriteFileBytes(path, whole.substr(0, n));
    if (n == olderEnd) {
      const CardRecord read = CardManager::GetSupplementalCard(path);
      EXPECT_TRUE(read.m_hasPose);
      EXPECT_FALSE(read.m_has_2);
      EXPECT_EQ(read.m_projectName_2, "");
      ++reads;
    } else {
      EXPECT_THROW(CardManager::GetSupplementalCard(path), std::runtime_error) << n;
    }
  }
  EXPECT_EQ(reads, 1);
}

// The shared-card pair, the callbacks and the refreshes.
TEST_F(CardStore, SharedCardCallbacksAndRefreshes) {
  CardManager cards;
  EXPECT_FALSE(cards.GetIsRestoringSharedCard().first);
  cards.SetIsRestoringSharedCard(true);
  const auto [restoring, card] = cards.GetIsRestoringSharedCard();
  EXPECT_TRUE(restoring);
  ExpectSameCard(card, CardRecord(), "shared");

  // Nothing set: nothing happens.
  cards.RefreshProjectTreeView();
  cards.RefreshPresentationTreeView();
  cards.CreateTest();
  ThreadCallback projects;
  ThreadCallback presentations;
  ThreadCallback info;
  cards.SetRefreshProjectTreeViewCallback(&projects);
  cards.SetRefreshPresentationTreeViewCallback(&presentations);
  cards.SetRefreshProjectInfoCallback(&info);
  cards.RefreshProjectTreeView();
  EXPECT_EQ(projects.threads.size(), 1u);
  EXPECT_EQ(presentations.threads.size(), 0u);
  cards.RefreshPresentationTreeView();
  cards.RefreshPresentationTreeView();
  EXPECT_EQ(presentations.threads.size(), 2u);
  EXPECT_EQ(projects.threads.size(), 1u);
  EXPECT_TRUE(info.threads.empty());
  cards.SetRefreshProjectTreeViewCallback(nullptr);
  cards.RefreshProjectTreeView();
  EXPECT_EQ(projects.threads.size(), 1u);
}

// Without a room there is no view to take: a default card and a warning.
TEST_F(CardStore, CreateCardWithoutARoom) {
  TestSupport::LogCapture log;
  {
    CardManager cards;
    ExpectSameCard(cards.CreateCard(), CardRecord(), "no core");
    EXPECT_TRUE(log.Has("W: Cards: no card taken")) << log.Text();
  }
  Core core;
  log.Clear();
  ExpectSameCard(core.GetCardManager()->CreateCard(), CardRecord(), "no project");
  EXPECT_TRUE(log.Has("W: Cards: no card taken: no project is open")) << log.Text();
}

}  // namespace

namespace {

using namespace CardStoreTesting;

// A stored value whose title claims 2^31 - 1 bytes in a record of a few
// dozen: refused before anything is reserved for it, listed as damaged,
// read as a default card.
TEST_F(CardStoreTest, ALyingLengthIsRefusedBeforeAllocation) {
  std::string value(68, '\0');
  value += std::string("\xff\xff\xff\x7f", 4) + "title";
  {
    leveldb::DB* raw = nullptr;
    leveldb::Options options;
    options.create_if_missing = true;
    std::filesystem::create_directories(CardsFolder().parent_path());
    ASSERT_TRUE(leveldb::DB::Open(options, CardsFolder().string(), &raw).ok());
    std::unique_ptr<leveldb::DB> db(raw);
    ASSERT_TRUE(db->Put(leveldb::WriteOptions(), "P::liar", value).ok());
    ASSERT_TRUE(db->Put(leveldb::WriteOptions(), "P::whole", Encode(FullCard("P", 1))).ok());
  }
  TestSupport::LogCapture log;
  CardManager cards;
  EXPECT_EQ(Ids(cards.GetProjectCards("P")), std::set<std::string>{"whole"});
  ExpectSameCard(cards.GetCard("P", "liar"), CardRecord(), "liar");
  EXPECT_EQ(log.Count("W: Cards: the stored card \"liar\" of project \"P\" is damaged (IO Error."), 2u) << log.Text();
}

}  // namespace
