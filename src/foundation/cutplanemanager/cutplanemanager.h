#pragma once
// The colours of a project's cut planes: plane i is shown in colour i of a
// list of ten. The list starts as the defaults, takes the experiment's
// stored "cutPlanesColorList" when the project opens, and keeps every
// surviving plane's colour when a plane is deleted (its colour moves to the
// last of the ten). The project stores the ten itself when it saves its
// settings; colours a longer stored list holds past them are read, never
// moved into, and not stored again.
//
// The pair of refresh flags is how the two hands' cut-plane tools tell each
// other that the shared cut-plane settings changed: `first` asks the right
// hand's tool to refresh, `second` the left hand's.
#include <array>
#include <utility>
#include <vector>

#include <glm/vec4.hpp>

#include "misc/vfexport.h"

namespace ProjectIO {
class DBAccessor;
}
class Core;

class VOXMIRA_API CutPlaneManager {
 public:
  static constexpr int k_colorCount = 10;
  // RGBA on the 0..255 scale.
  static const std::array<glm::vec4, k_colorCount> k_defaultColors;

  explicit CutPlaneManager(Core* core);
  CutPlaneManager(const CutPlaneManager&) = delete;
  CutPlaneManager& operator=(const CutPlaneManager&) = delete;

  // Reads the stored list (the accessor is not kept). A list shorter than
  // ten keeps the defaults at the missing places; an empty, missing or
  // damaged one (reported) leaves the list as it is.
  void InjectDB(const ProjectIO::DBAccessor& database);

  // The colour of plane `index`; opaque black for an index outside the list.
  glm::vec4 GetColor(int index) const;
  // The colour of a plane about to be deleted goes to index 9, the last
  // one the project stores, so the planes after it keep theirs as they move
  // down. An index outside 0 to 9 is refused with one warning and changes
  // nothing.
  void MoveColorToEnd(int index);
  const std::vector<glm::vec4>& GetColors() const { return m_colors; }

  std::pair<bool, bool> GetRefreshFlags() const { return m_refreshFlags; }
  void SetRefreshFlags(std::pair<bool, bool> flags) { m_refreshFlags = flags; }

  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
  std::pair<bool, bool> m_refreshFlags{true, true};
  std::vector<glm::vec4> m_colors;
};
