#include "projects/baseproject.h"

#include "geometryrenderer/geometryrenderer.h"

BaseProject::BaseProject() = default;

BaseProject::~BaseProject() = default;

GeometryRenderer* BaseProject::GetGrFront() const { return m_grFront != nullptr ? m_grFront : m_handedInFront; }

void BaseProject::CreateGeometryRenderers() {
  if (m_geometryRendererA) return;
  m_geometryRendererA = std::make_unique<GeometryRenderer>(k_clipPlaneCapacity);
  m_geometryRendererB = std::make_unique<GeometryRenderer>(k_clipPlaneCapacity);
  m_geometryRendererA->LoadShaders();
  m_geometryRendererB->LoadShaders();
  m_grBack = m_geometryRendererA.get();
  m_grFront = m_geometryRendererB.get();
}

void BaseProject::Update(float /*seconds*/) {
  if (m_grFront == nullptr) return;
  m_grFront->Clear(true);
  const float alpha = m_skeletonAlpha * m_skeletonAlpha;
  m_grFront->SetSkeletonAlpha(alpha);
  m_grBack->SetSkeletonAlpha(alpha);
}
