#include "toolchain/components/defaulttoolscene.h"

void DefaultToolScene::InitScene(bool) {}
void DefaultToolScene::Draw(VF::Scene&, VF::Camera*) {}
