#pragma once
// The room display's supplemental files inside the application's full Core:
// a home of the test's own (so the program-data folder and its library are
// the test's), library trees written by PIL and numpy
// (scripts/display_oracle.py) with their index, the canvas the display was
// given compared with the oracle's model, card files written by the card
// store's own writer, and the session's published items.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <json/json.h>

#include "cards/cardmanager.h"
#include "cards/cardrecord.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "datalibraries/supplementallibrary.h"
#include "foundation/voxels/raster/raster.h"
#include "misc/base64.h"
#include "multiplayer/multiplayerclient.h"
#include "platform/knownfolders.h"
#include "projects/fullcoretest.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "supplementalfilemanager/supplementalfilemanager.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "video/mp4decoder.h"

namespace SupplementalDisplayTesting {

namespace fs = std::filesystem;

// A file of a library tree: a PNG picture (PIL, pseudo-random pixels), a
// clip (the ffmpeg program) or pseudo-random bytes (damaged files).
inline Json::Value Png(const std::string& path, int width, int height, const std::string& mode = "RGB", int seed = 1) {
  Json::Value file(Json::objectValue);
  file["path"] = path;
  file["kind"] = "png";
  file["width"] = width;
  file["height"] = height;
  file["mode"] = mode;
  file["seed"] = seed;
  return file;
}
inline Json::Value Bytes(const std::string& path, int size, int seed = 1) {
  Json::Value file(Json::objectValue);
  file["path"] = path;
  file["kind"] = "bytes";
  file["size"] = size;
  file["seed"] = seed;
  return file;
}

// A clip of a second, 64 x 48 at 30 pictures a second, by the ffmpeg
// program; clips of other seeds differ from their first picture on.
inline Json::Value Clip(const std::string& path, int seed = 1) {
  Json::Value file(Json::objectValue);
  file["path"] = path;
  file["kind"] = "clip";
  file["seed"] = seed;
  return file;
}

// A PNG whose header claims width x height pixels over a few bytes.
inline Json::Value LyingPng(const std::string& path, int width, int height) {
  Json::Value file(Json::objectValue);
  file["path"] = path;
  file["kind"] = "pngheader";
  file["width"] = width;
  file["height"] = height;
  return file;
}

// An in-memory file holding `bytes`, as presentations and the session
// carry files.
inline VF::FileHandle InMemory(const std::string& bytes) {
  auto stream = std::make_shared<VF::MemoryFileAppenable>();
  if (!bytes.empty()) stream->Write(bytes.data(), bytes.size());
  return VF::FileHandle(stream, VF::Path());
}

// A raster's rows without their padding, as the oracle reads them.
inline std::string PackedRows(const Raster& raster) {
  std::string bytes;
  const glm::ivec3 size = raster.GetSize();
  if (!raster.Valid()) return bytes;
  const std::size_t row = static_cast<std::size_t>(size.x) * raster.GetBytesPerVoxel();
  for (int y = 0; y < size.y; ++y)
    bytes.append(reinterpret_cast<const char*>(raster.GetScanLinePtr(y, 0)), row);
  return bytes;
}

class DisplayTest : public FullCoreTest {
 protected:
  void BeforeCore() override {
    const char* previous = std::getenv(Platform::k_homeRootVariable);
    m_hadHome = previous != nullptr;
    if (m_hadHome) m_previousHome = previous;
    setenv(Platform::k_homeRootVariable, (m_dir.Path() / "home").c_str(), 1);
    m_base = VF::FileSystem::GetAbsolutePath("supplemental", VF::Location::ProgramData).parent_path();
    ASSERT_EQ(m_base.string().rfind((m_dir.Path() / "home").string(), 0), 0u) << m_base;
    fs::create_directories(m_base / "supplemental");
  }
  void SetUp() override {
    FullCoreTest::SetUp();
    if (HasFatalFailure()) return;
    m_manager = m_core->GetSupplementalFileManager();
    m_client = m_core->GetMultiplayerClient();
    m_room = m_core->GetRoom();
    m_decoder = m_core->GetMP4Decoder();
    m_library = m_core->GetSupplementalLibrary();
    ASSERT_NE(m_manager, nullptr);
    ASSERT_NE(m_room, nullptr);
    ASSERT_NE(m_decoder, nullptr);
  }
  void ReleaseProjects() override {
    if (m_core != nullptr) m_client->SetState(0);
  }
  void AfterCore() override {
    if (!ConfigManager::GetStringVariable("activeSupplementalDirectory").empty())
      ConfigManager::SetStringVariable("activeSupplementalDirectory", "");
    if (m_hadHome) {
      setenv(Platform::k_homeRootVariable, m_previousHome.c_str(), 1);
    } else {
      unsetenv(Platform::k_homeRootVariable);
    }
  }

  // Writes the files below the program-data folder, in this order in the
  // library's index, and reloads the library; the dirty flag of the reload
  // is taken by one update, as the first frame would.
  void Library(const std::vector<Json::Value>& files) {
    Json::Value request(Json::objectValue);
    request["base"] = m_base.string();
    request["files"] = Json::Value(Json::arrayValue);
    request["index"] = Json::Value(Json::arrayValue);
    int place = 0;
    for (const Json::Value& file : files) {
      request["files"].append(file);
      Json::Value entry(Json::arrayValue);
      entry.append(file["path"].asString());
      entry.append(place++);
      request["index"].append(entry);
    }
    ASSERT_TRUE(TestSupport::RunScriptOracle("display_oracle.py", "make", request)["ok"].asBool());
    m_library->ReloadLibrary();
    m_manager->Update(0.0);
  }
  // Files written without registering them (outside the index).
  void Files(const std::vector<Json::Value>& files) {
    Json::Value request(Json::objectValue);
    request["base"] = m_base.string();
    request["files"] = Json::Value(Json::arrayValue);
    for (const Json::Value& file : files) request["files"].append(file);
    ASSERT_TRUE(TestSupport::RunScriptOracle("display_oracle.py", "make", request)["ok"].asBool());
  }

  // A card file written by the card store's own writer, its picture the PNG
  // at `picture` (below the program-data folder).
  void CardFile(const std::string& path, const std::string& picture, bool second = false) {
    CardRecord card;
    card.m_projectName = "main";
    const std::string png = TestSupport::ReadFileBytes(m_base / picture);
    card.m_imageDataFull = Base64Encode(png.data(), static_cast<unsigned int>(png.size()));
    card.m_hasPose = second;
    card.m_has_2 = second;
    if (second) card.m_projectName_2 = "second";
    fs::create_directories((m_base / path).parent_path());
    ASSERT_TRUE(CardManager::SaveCardToFile(card, m_base / path));
  }

  // The canvas the room display was last given, against the oracle's model
  // of the source PNG (absolute, or below the program-data folder).
  Json::Value ShownAgainst(const fs::path& source) {
    const Raster& shown = m_room->GetSlideRaster();
    const fs::path raw = m_dir.Path() / ("shown" + std::to_string(m_dumps++) + ".raw");
    TestSupport::WriteFileBytes(raw, PackedRows(shown));
    Json::Value one(Json::objectValue);
    one["source"] = (source.is_absolute() ? source : m_base / source).string();
    one["shown"] = raw.string();
    one["width"] = shown.GetSize().x;
    one["height"] = shown.GetSize().y;
    one["channels"] = static_cast<int>(shown.Valid() ? shown.GetBytesPerVoxel() : 0);
    Json::Value request(Json::objectValue);
    request["cases"].append(one);
    return TestSupport::RunScriptOracle("display_oracle.py", "canvas", request)["cases"][0];
  }
  std::string ShownBytes() const { return PackedRows(m_room->GetSlideRaster()); }

  // The decoder plays the clip at `path`: open, playing, and the room
  // display shows the clip's first picture (a 4:3 clip's picture is its
  // thumbnail as it is). Frames of no time pass until the decode thread
  // has queued it (a hang guard of 20 s).
  bool Plays(const fs::path& path) {
    if (!m_decoder->IsOpen() || !m_decoder->GetIsPlaying()) return false;
    const std::string first = PackedRows(m_decoder->GetThumbnail(path.c_str()));
    if (first.empty()) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      m_decoder->Update(0.0);
      if (ShownBytes() == first) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // The session's items since the last call: (name, bytes).
  std::vector<std::pair<std::string, std::string>> NewItems() {
    std::vector<std::pair<std::string, std::string>> items;
    const auto& sent = m_client->GetSentSupplementalImages();
    for (std::size_t i = m_itemsSeen; i < sent.size(); ++i) items.emplace_back(sent[i].name, sent[i].bytes);
    m_itemsSeen = sent.size();
    return items;
  }
  // The workers' publishing, then the frame's jobs.
  static void RunJobs() {
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
  }

  fs::path Abs(const std::string& entry) const { return m_base / entry; }
  std::string FileBytes(const std::string& entry) const { return TestSupport::ReadFileBytes(m_base / entry); }

  TestSupport::TempDir m_dir;
  fs::path m_base;
  bool m_hadHome = false;
  std::string m_previousHome;
  SupplementalFileManager* m_manager = nullptr;
  MultiplayerClient* m_client = nullptr;
  RoomManager* m_room = nullptr;
  MP4Decoder* m_decoder = nullptr;
  SupplementalLibrary* m_library = nullptr;
  std::size_t m_itemsSeen = 0;
  int m_dumps = 0;
};

}  // namespace SupplementalDisplayTesting
