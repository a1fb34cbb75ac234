// The volume action menu's three shader preset buttons: which presets hold
// saved settings, which one is current, and loading one.
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

#include <glm/vec4.hpp>

#include "menustates/densevoxelactionmenustate.h"
#include "menustates/menuelements.h"
#include "misc/logging.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"

namespace {

using Action = VF::BasicEvents::GUIAction;

// The highlight of the current preset's button.
constexpr float k_currentGain = 1.25f;

// A preset's record that another program left shorter than a number reads
// as no preset; the user who pressed its button is told why nothing loaded.
void WarnOfUnreadablePresetRecord(VoxelProject& project, int number) {
  const int preset = number - 1;
  const std::string key = preset <= 0 ? std::string("activeRenderer") : "activeRenderer" + std::to_string(preset);
  const ProjectIO::DBAccessor database = project.GetProjectFile().GetDBAccessor();
  std::string bytes;
  if (!database.GetRaw(database.ComposeKey(key), bytes) || bytes.size() >= sizeof(std::int32_t)) return;
  Print(1, "Shader preset %d of project %s counts as empty: its record \"%s\" holds %zu bytes, not a number.", number,
        project.GetProjectName().c_str(), key.c_str(), bytes.size());
}

}  // namespace

void DenseVoxelActionMenuState::FillPresetActions() {
  m_actions["shader_preset"] = [this](const Action& event) { OnShaderPreset(event.argument); };
}

void DenseVoxelActionMenuState::RefreshShaderPresetButtons() {
  VoxelProject* project = LiveProject();
  if (project == nullptr) return;
  GUILoader& loader = GUILoader::GetInstance();
  const glm::vec4 button = loader.GetColorVariable("Button");
  const glm::vec4 inactive = loader.GetColorVariable("InactiveLightGray");
  const int current = project->GetShaderPreset() + 1;
  for (int n = 1; n <= VoxelProject::k_shaderPresetCount; ++n) {
    const std::string number = std::to_string(n);
    // The highlight uses the saved look's colour even for an empty preset.
    const glm::vec4 colour = n == current ? button * k_currentGain : project->HasShaderPreset(n - 1) ? button : inactive;
    if (VF::GUI::Element* element = Find("Shader Preset " + number)) element->GetProxy().SetColor(colour);
    MenuElements::SetLabelText(Find("Preset " + number + " Label"), n == current ? "<b>" + number + "</b>" : number);
  }
}

void DenseVoxelActionMenuState::OnShaderPreset(const std::string& argument) {
  VoxelProject* project = LiveProject();
  if (project == nullptr) return;
  int number = 0;
  const char* end = argument.data() + argument.size();
  const std::from_chars_result read = std::from_chars(argument.data(), end, number);
  if (read.ec != std::errc() || read.ptr != end || number < 1 || number > VoxelProject::k_shaderPresetCount) {
    Print(1, "Shader preset \"%s\" does not exist; the presets are 1 to %d.", argument.c_str(),
          VoxelProject::k_shaderPresetCount);
    return;
  }
  project->SetShaderPreset(number - 1);
  if (!project->HasShaderPreset(number - 1)) WarnOfUnreadablePresetRecord(*project, number);
  project->CreateHistogram();
  project->CalculateColoc();
  m_rebuildRequested = true;
}
