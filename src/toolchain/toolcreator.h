#pragma once
// A registry entry: builds one class of component on a given tool.
#include "misc/vfexport.h"
#include "toolchain/tool.h"

class ToolComponent;

class VOXMIRA_API ToolCreator {
 public:
  virtual ~ToolCreator() = default;
  // The new component, owned by the tool (stored at its class's type id,
  // replacing what was there). A constructor's failure propagates.
  virtual ToolComponent* create(Tool* tool) = 0;
};

template <typename T>
class ToolCreatorOf final : public ToolCreator {
 public:
  ToolComponent* create(Tool* tool) override { return tool->CreateComponent<T>(); }
};
