#include "toolchain/components/swctool/swctoolscene.h"

#include <algorithm>

void SWCToolScene::SetRadiusStep(std::int32_t k) { m_radiusStep = std::clamp(k, 0, k_steps - 1); }
