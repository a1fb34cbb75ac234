#pragma once
// The tools of the catalogue "Toolchain.xml", each built four times: for
// the local user's right and left hand, and a right- and a left-hand
// instance for drawing other participants' tools. Handed out by name.
//
// The catalogue: the first top-level "tools" element; its "tool" (or
// "premium_tool") children with "name", "icon", "displayName", "voiceCmd",
// "order" and a "description" child's "text"; their "component" children
// with "class", "inputmode" ("queue" or always) and "priority". A later
// tool of one name replaces the earlier.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "misc/vfexport.h"
#include "toolchain/tool.h"

class Core;
class Toolchain;

class VOXMIRA_API ToolFactory {
 public:
  // The catalogue is a few kB; anything above this is not a catalogue.
  static constexpr std::size_t k_maxCatalogueBytes = std::size_t{16} << 20;
  static constexpr const char* k_catalogueFile = "Toolchain.xml";

  explicit ToolFactory(Core* core = nullptr) : m_core(core) {}

  // Reads the catalogue twice, remote instances first, and fills the four
  // sets. A missing catalogue leaves them empty with one error; a damaged
  // one gives the tools of what could be parsed, with a warning.
  void LoadTools(std::weak_ptr<Toolchain> toolchain);
  // The same from catalogue text in hand; `fileName` names it in messages.
  void LoadToolsFromText(std::weak_ptr<Toolchain> toolchain, const std::string& text,
                         const std::string& fileName = k_catalogueFile);

  // Empty for a name the set does not hold. A copy of the factory shares
  // its tools.
  std::shared_ptr<Tool> GetRightTool(const std::string& name) const { return Find(m_right, name); }
  std::shared_ptr<Tool> GetLeftTool(const std::string& name) const { return Find(m_left, name); }
  // As above, with the tool's scene initialised first when it is marked.
  std::shared_ptr<Tool> AcquireRightTool(const std::string& name) const { return Acquire(m_right, name); }
  std::shared_ptr<Tool> AcquireLeftTool(const std::string& name) const { return Acquire(m_left, name); }
  std::shared_ptr<Tool> GetRemoteTool(const std::string& name, bool rightHand) const {
    return Find(rightHand ? m_remoteRight : m_remoteLeft, name);
  }

  // (name, order) of every local tool but "ToolSelector", which is never
  // listed, by ascending order; equal orders by name.
  std::vector<std::pair<std::string, std::int32_t>> GetSortedToolNames() const;

 private:
  using ToolSet = std::map<std::string, std::shared_ptr<Tool>>;
  static std::shared_ptr<Tool> Find(const ToolSet& set, const std::string& name);
  static std::shared_ptr<Tool> Acquire(const ToolSet& set, const std::string& name);
  // Whether the catalogue's bytes could be read; reports why not in the
  // local pass only, so that one problem is told once.
  bool ReadCatalogue(std::string& text, bool remote) const;
  void LoadPass(const std::weak_ptr<Toolchain>& toolchain, const std::string& text, const std::string& fileName,
                bool remote);

  ToolSet m_right;
  ToolSet m_left;
  ToolSet m_remoteRight;
  ToolSet m_remoteLeft;
  Core* m_core = nullptr;
};
