#pragma once
// Hands out the tools of the catalogue by name, one instance per hand.
// Stand-in: the toolchain core's subsystem replaces it. The catalogue is
// the list a caller sets instead of the catalogue file; the application
// sets none, so it has no tools yet.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "misc/vfexport.h"
#include "toolchain/tool.h"

class VOXMIRA_API ToolFactory {
 public:
  struct CatalogueEntry {
    std::string name;
    std::string icon;
    std::string displayName;
    std::string description;
    int order = 0;  // place in the tool list
  };

  // Builds a right-hand and a left-hand tool per entry, replacing whatever
  // the factory held. A later entry of the same name replaces the earlier.
  void SetCatalogue(const std::vector<CatalogueEntry>& catalogue);

  // Null for a name the catalogue does not hold. A copy of the factory
  // shares its tools.
  std::shared_ptr<Tool> GetRightTool(const std::string& name) const;
  std::shared_ptr<Tool> GetLeftTool(const std::string& name) const;
  // As above, with the tool's scene set up first.
  std::shared_ptr<Tool> AcquireRightTool(const std::string& name) const;
  std::shared_ptr<Tool> AcquireLeftTool(const std::string& name) const;

  // (name, order) of every tool but the tool selector, which is never
  // offered in the list, by ascending order; ties keep name order.
  std::vector<std::pair<std::string, int>> GetSortedToolNames() const;

 private:
  using ToolSet = std::map<std::string, std::shared_ptr<Tool>>;
  static std::shared_ptr<Tool> Find(const ToolSet& set, const std::string& name);
  static std::shared_ptr<Tool> Acquire(const ToolSet& set, const std::string& name);

  ToolSet m_right;
  ToolSet m_left;
  std::map<std::string, int> m_orders;
};
