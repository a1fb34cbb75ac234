// Preparing the current project for a cell search from another process.
// The arguments and the stored cell size are handled on the listener
// thread (the configuration has its own lock); the block selector, the VR
// selector and the octree belong to the frame thread and are changed there,
// in the order of the steps, one frame apart before the mask preview.
#include <limits>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/voxels/blockselector/blockselector.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "ipc/ipccommands.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "vrwidgets/vrselector.h"

namespace {

constexpr const char* k_invalidArguments = "Invalid argument for running veZudo; arguments must be positive integers.";
constexpr const char* k_noProject = "Project must be open to run veZudo.";

// A non-empty run of decimal digits that fits an int.
bool ParseCount(const std::string& word, int* value) {
  if (word.empty()) return false;
  long long number = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
    if (number > std::numeric_limits<int>::max()) return false;
  }
  *value = static_cast<int>(number);
  return true;
}

}  // namespace

void FindCellsCommand::Run(const char* data, std::size_t size) {
  std::string text;
  if (!ReadText(data, size, &text)) return;
  const std::vector<std::string> words = Split(text, " ");
  int diameter = 0;
  int channel = 0;
  if (words.size() < 2 || !ParseCount(words[0], &diameter) || !ParseCount(words[1], &channel)) {
    FinishWith(k_invalidArguments);
    return;
  }
  if (diameter < 1 || diameter > 200) {
    FinishWith("Channel diameter must be between 1 and 200.");
    return;
  }
  // Kept whatever the later checks find: the block selector tool reads it.
  ConfigManager::SetFloatVariable("veZudoCellSize", static_cast<float>(diameter));
  if (channel < 1 || channel > 4) {
    FinishWith("Channel number must be between 1 and 4.");
    return;
  }
  RunOnFrameThread([this, channel] {
    Core* core = GetCore();
    VoxelProject* project = core->GetCurrentProject();
    if (project == nullptr) {
      FinishWith(k_noProject);
      return;
    }
    if (project->GetChannelCount() < channel) {
      FinishWith("Project does not contain specified channel.");
      return;
    }
    if (const std::shared_ptr<BlockSelector> blocks = project->GetBlockSelector()) {
      blocks->SetLevel(project->GetProjectFile().GetPyramidHeight());
      blocks->SelectAll();
    }
    if (VRSelector* vr = core->GetVRSelector()) vr->TrySetState(0);
    // The preview comes a frame later, once the frame has run with VR off:
    // a worker hands back to the frame thread.
    RunOnWorkerThread([this] {
      RunOnFrameThread([this] {
        VoxelProject* current = GetCore()->GetCurrentProject();
        if (current == nullptr) {
          FinishWith(k_noProject);
          return;
        }
        current->GetOctree()->ToggleMaskPreviewMode(true);
        FinishWith("veZudo finished.");
      });
    });
  });
}
