#pragma once
// What the voice-command handler tests share on the application's full
// Core: a project written through the store at test time and opened, the
// head-up display's text for a spoken phrase, and the text as the display
// wraps it.
#include <filesystem>
#include <string>

#include <glm/vec3.hpp>

#include "foundation/voxels/raster/raster.h"
#include "hud/hud.h"
#include "menustates/menucoretest.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "vfframework/vftextengine/textengine.h"

class VoiceCommandCoreTest : public MenuCoreTest {
 protected:
  void ReleaseProjects() override {
    if (m_core != nullptr) m_core->CloseProjects();
  }

  // A zero volume of `channels` channels and `frames` frames of `type`.
  VoxelProject* OpenMain(int channels = 1, int frames = 1, ProjectIO::DataType type = ProjectIO::UINT8) {
    VoxelProject* project = OpenVolume(channels, frames, type, false);
    m_core->SetProject(project);
    return project;
  }
  // The same volume opened as the attached project beside the main one.
  VoxelProject* OpenAttached() {
    VoxelProject* project = OpenVolume(1, 1, ProjectIO::UINT8, true);
    m_core->SetAttachedProject(project);
    return project;
  }

  VoxelProject* OpenVolume(int channels, int frames, ProjectIO::DataType type, bool attached) {
    const std::filesystem::path parent = m_dir / ("main" + std::to_string(++m_opened));
    std::filesystem::create_directories(parent);
    ProjectIO::Project file = ProjectIO::CreateProject(parent, "volume");
    const auto layout = static_cast<ProjectIO::Channels>(channels);
    file.SetUnpaddedImageDimensions(glm::ivec3(k_side));
    file.Init(type, layout, glm::ivec3(k_side), frames, 0);
    for (int frame = 0; frame < frames; ++frame) {
      Raster raster = Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(type, layout), glm::ivec3(k_side));
      MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
      EXPECT_TRUE(file.AddBlock(std::move(raster), 0, frame, std::move(reservation), true));
    }
    file.FinilizeConversion();
    file.SetProjectCreationTime();
    file.Close();
    auto* project = new VoxelProject(m_core.get(), attached);
    project->Init();
    EXPECT_TRUE(project->OpenProjectFile((parent / "volume").string().c_str(), attached));
    return project;
  }

  static std::string Wrapped(const std::string& text) {
    TextEngine& engine = TextEngine::GetInstance();
    if (!engine.IsInitialised()) return text;
    engine.SetDPI(72, 72);
    const std::string wrapped = engine.GetWordWrappedString(text, 1200, engine.GetFontStyle("Heading1"));
    return wrapped.empty() ? text : wrapped;
  }
  static std::string Hint(const std::string& phrase) {
    return Wrapped("I didn't catch that. Try to say: \"" + phrase + "\"");
  }
  // Says the phrase; the head-up display's text afterwards (cleared
  // before: "" when nothing was shown).
  std::string Say(const std::string& phrase) {
    m_core->GetHUD()->DisplayText("", 0, 1);
    m_core->GetVoiceCommandManager()->ProcessCommand(m_core->GetEventManager(), phrase);
    return m_core->GetHUD()->GetText();
  }

  static constexpr int k_side = 8;
  int m_opened = 0;
};
