#pragma once
// A started application with converted projects entered in its volume
// library, for the tests that restore cards into the room: a main project
// of several time points and a second one, card making, and the session's
// records read as the tests compare them.
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <glm/vec3.hpp>
#include <json/json.h>

#include "cards/cardmanager.h"
#include "core/core.h"
#include "projects/voxelproject/voxelproject.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/voxels/raster/raster.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/projectio.h"
#include "projects/applicationgltest.h"
#include "support/testfiles.h"
#include "support/volumelibrarysupport.h"
#include "taskmanager/taskmanager.h"

namespace CardRestore {

constexpr int k_side = 32;

// A 32³ UINT16 volume of `frames` time points (each its own ramp, so that
// the frames differ) written as conversion writes it; the project's path.
inline std::filesystem::path WriteFrames(const std::filesystem::path& parent, int frames, int side = k_side) {
  std::filesystem::create_directories(parent);
  ProjectIO::Project file = ProjectIO::CreateProject(parent, "volume");
  file.SetUnpaddedImageDimensions(glm::ivec3(side));
  file.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(side), frames, 0);
  for (int frame = 0; frame < frames; ++frame) {
    Raster raster = Raster::ConstructEmpty(
        ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT16, ProjectIO::SingleChannel), glm::ivec3(side));
    auto* values = reinterpret_cast<std::uint16_t*>(raster.GetData());
    for (int i = 0; i < side * side * side; ++i)
      values[i] = static_cast<std::uint16_t>((i * (7 + frame) + 500 * frame) % 4000);
    MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
    EXPECT_TRUE(file.AddBlock(std::move(raster), frame, 0, std::move(reservation), true));
  }
  file.FinilizeConversion();
  file.SetVoxelSize(glm::vec3(1.0f));
  file.SetProjectCreationTime();
  file.Close();
  return parent / "volume";
}

// The text a card keeps its render settings in: the document as a stream
// writes it.
inline std::string StyledText(const Json::Value& value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

class RestoreTest : public ApplicationGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    StartApplication();
    if (HasFatalFailure()) return;
    m_mainPath = WriteFrames(m_dir / "main", 3).string();
    m_secondPath = WriteFrames(m_dir / "second", 1).string();
    m_cards = m_core->GetCardManager();
    m_client = m_core->GetMultiplayerClient();
    ASSERT_NE(m_cards, nullptr);
    ASSERT_NE(m_client, nullptr);
    PutEntries();
  }

  void PutEntries() {
    VolumeLibrary* library = m_core->GetVolumeLibrary();
    TestSupport::EmptyVolumeLibrary(*library);
    Put("main", m_mainPath, "uint16");
    Put("second", m_secondPath, "uint8");
  }
  void Put(const std::string& name, const std::string& path, const std::string& dataType) {
    VolumeLibrary::LibraryEntry entry;
    entry.name = name;
    entry.path = path;
    entry.dataType = dataType;
    m_core->GetVolumeLibrary()->PutEntry(entry, "", false);
  }

  // The session names sent since the last call: (attached?, name).
  std::vector<std::pair<bool, std::string>> NewNames() {
    std::vector<std::pair<bool, std::string>> names;
    const auto& sent = m_client->GetSentProjectNames();
    for (std::size_t i = m_namesSeen; i < sent.size(); ++i) names.emplace_back(sent[i].attached, sent[i].name);
    m_namesSeen = sent.size();
    return names;
  }
  // How many items the session got from `writer` (and, when given, with
  // this value).
  std::size_t SentCount(const std::string& writer, const std::string& value = {}) const {
    std::size_t n = 0;
    for (const auto& item : m_client->GetSentItems())
      if (item.writer == writer && (value.empty() || item.value == value)) ++n;
    return n;
  }

  // The frame thread's jobs, as a frame runs them.
  static void RunJobs() { TaskManager::GetInstance()->ProcessCallbacks(); }

  VoxelProject* Main() const { return BaseProject::ToVoxelProject(m_core->GetProject()); }

  TestSupport::TempDir m_dir;
  std::string m_mainPath;
  std::string m_secondPath;
  CardManager* m_cards = nullptr;
  MultiplayerClient* m_client = nullptr;
  std::size_t m_namesSeen = 0;
};

}  // namespace CardRestore
