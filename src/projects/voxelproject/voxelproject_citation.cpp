// The citation panel drawn flat under a voxel project's bounding box.
#include "misc/coretrace.h"
#include "projects/voxelproject/voxelproject.h"

void VoxelProject::DrawCitationPanel() {
  m_calls.Add(Call::DrawCitationPanel);
  ShellTrace::Add("VoxelProject::DrawCitationPanel");
}
