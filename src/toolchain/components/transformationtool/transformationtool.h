#pragma once
// Placeholder under its real name: it has the base behaviour until its
// tool is built, which replaces it. Drawing another user's tool is
// recorded, not drawn.
#include <cstdint>
#include <vector>

#include "misc/boundedrecord.h"
#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class VOXMIRA_API TransformationTool : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;

  // Draws the tool of the user in that slot, in the user's avatar colour.
  void DrawRemote(std::int32_t userSlot) { m_remoteDraws.Add(userSlot); }
  // User slots of the calls, oldest first.
  const std::vector<std::int32_t>& GetRemoteDraws() const { return m_remoteDraws.Entries(); }

 private:
  BoundedRecord<std::int32_t> m_remoteDraws;
};
