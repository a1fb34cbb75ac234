#pragma once
// A project of no particular kind for tests that need a BaseProject (its
// renderers, its managers or only a slot in Core): it draws nothing and, when
// asked to, holds a user coordinate frame transformation of its own.
#include "projects/baseproject.h"
#include "projects/usercoordinateframetransformation.h"

namespace TestSupport {

class TestProject : public BaseProject {
 public:
  explicit TestProject(Core* core = nullptr, bool attached = false, bool withTransformation = false)
      : BaseProject(core, attached) {
    if (withTransformation) m_transformation = &m_ownTransformation;
  }
  // A copy sharing the managers, renderers, mutex and flags of `other`.
  explicit TestProject(const BaseProject& other) : BaseProject(other) {}
  ~TestProject() override { BeginDestruction(); }

  Type GetType() override { return static_cast<Type>(0); }
  void OnNonUIRender(int /*eye*/, bool /*flag*/, VF::Camera* /*camera*/) override {}

  using BaseProject::RenderFrustum;
  using BaseProject::UpdateAlpha;

 private:
  UserCoordinateFrameTransformation m_ownTransformation;
};

}  // namespace TestSupport
