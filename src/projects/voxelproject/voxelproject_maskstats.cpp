// The mask statistics plot and the annotated-mask plot of a voxel project.
#include "projects/voxelproject/voxelproject.h"

void VoxelProject::CreateStackForMaskMVD() { m_calls.Add(Call::CreateStackForMaskMVD); }

void VoxelProject::UpdateMaskMVD(std::uint16_t id, const std::vector<float>& histogram) {
  m_calls.Add(Call::UpdateMaskMVD);
  m_lastMaskMVD = {id, histogram.size()};
}
