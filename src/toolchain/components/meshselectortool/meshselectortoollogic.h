#pragma once
// Placeholder under its real name: it has the base behaviour until its
// tool is built, which replaces it. Drawing another user's selection is
// recorded, not drawn.
#include <cstdint>
#include <vector>

#include "misc/boundedrecord.h"
#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class VOXMIRA_API MeshSelectorToolLogic : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;

  struct RemoteDraw {
    std::int32_t projectIndex;  // 0 the main project, 1 the attached one
    bool labels;                // DrawRemoteLabels rather than DrawRemote
    bool labelFlag;             // DrawRemoteLabels' second argument
  };

  void DrawRemote(std::int32_t projectIndex) { m_remoteDraws.Add({projectIndex, false, false}); }
  void DrawRemoteLabels(std::int32_t projectIndex, bool flag) { m_remoteDraws.Add({projectIndex, true, flag}); }
  // Oldest first.
  const std::vector<RemoteDraw>& GetRemoteDraws() const { return m_remoteDraws.Entries(); }

 private:
  BoundedRecord<RemoteDraw> m_remoteDraws;
};
