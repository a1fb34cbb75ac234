// The fixed-level mode of the octree driver: streaming and drawing one level
// of the tree, its bound by what video memory holds of the ROI, and forced
// high resolution, which waits for every brick of that level.
#include <algorithm>
#include <cmath>

#include "foundation/voxels/octreedriver.h"

void OctreeDriver::SetResolutionMode(int mode) { m_resolutionMode = mode; }

void OctreeDriver::UpdateFixedLevel(int level, bool clamp) {
  m_fixedLevel = clamp && m_maxFixedLevel < level ? m_maxFixedLevel : level;
}
