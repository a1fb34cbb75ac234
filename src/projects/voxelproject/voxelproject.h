#pragma once
// A voxel project in the scene as far as the render model asks of it today:
// the histogram and colocalisation requests a channel toggle makes, counted
// until the analysis passes exist (the newest ones: see BoundedRecord).
#include <vector>

#include "meshes/meshset.h"
#include "misc/boundedrecord.h"

#include "projects/baseproject.h"
#include "projects/usercoordinateframetransformation.h"
#include "vfframework/vfexport.h"

class VOXMIRA_API VoxelProject : public BaseProject {
 public:
  // The pose is the user's coordinate frame from the start, until the
  // project's own initialisation installs it.
  explicit VoxelProject(Core* core = nullptr, bool attached = false) : BaseProject(core, attached) {
    m_transformation = new UserCoordinateFrameTransformation();
  }
  ~VoxelProject() override {
    BeginDestruction();
    delete m_transformation;
    m_transformation = nullptr;
  }
  VoxelProject(const VoxelProject&) = delete;
  VoxelProject& operator=(const VoxelProject&) = delete;

  Type GetType() override { return Type::Voxel; }
  // Drawing the volume belongs to the voxel project's rendering, not built
  // yet.
  void OnNonUIRender(int /*eye*/, bool /*flag*/, VF::Camera* /*camera*/) override {}
  VoxelProject* ToVoxelProject() override { return this; }

  // With two projects in the room: whether this one is the one the user
  // works on, and whether it moves together with the other one.
  bool GetIsCurrent() const { return m_isCurrent; }
  void SetIsCurrent(bool current) { m_isCurrent = current; }
  bool GetIsBound() const { return m_isBound; }
  void SetIsBound(bool bound) { m_isBound = bound; }

  // The project's surface meshes.
  MeshSet* GetMeshSetPtr() { return &m_meshSet; }

  void CreateHistogram() { m_calls.Add(Call::CreateHistogram); }
  void CalculateColoc() { m_calls.Add(Call::CalculateColoc); }

  enum class Call { CreateHistogram, CalculateColoc };
  const std::vector<Call>& GetCalls() const { return m_calls.Entries(); }

 private:
  bool m_isCurrent = false;
  bool m_isBound = false;
  MeshSet m_meshSet;
  BoundedRecord<Call> m_calls;
};
