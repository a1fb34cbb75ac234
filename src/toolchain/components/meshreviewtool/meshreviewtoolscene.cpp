#include "toolchain/components/meshreviewtool/meshreviewtoolscene.h"

void MeshReviewToolScene::Configure(const pugi::xml_node& node) {
  DefaultToolScene::Configure(node);
  m_colorIndex = 0;
  m_actionIndex = 0;
}
