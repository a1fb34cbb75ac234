// The decorations' load: the older record families converted once, then
// every arrow and box of the current experiment in the store's key order.
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>

#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/decoratortoolmanager/vfserialisationdecorator.h"
#include "projectfileio/dbaccessor.h"

namespace {

using Arrow = DecoratorToolManager::Arrow;
using Box = DecoratorToolManager::Box;

const char* const k_arrowFamily = "arrowDecorations";
const char* const k_boxFamily = "boxDecorations";

glm::vec4 Scaled(const glm::vec4& point, const glm::vec3& by, bool divide) {
  const glm::vec3 xyz(point);
  return glm::vec4(divide ? xyz / by : xyz * by, 1.0f);
}

// The older families held physical positions under any key: each record
// moves to the family of its kind under its id, in voxel units. A damaged
// one stays where it is (reported), so nothing is lost by the move.
template <typename T, typename Convert>
void ConvertOlder(ProjectIO::DBAccessor& store, const char* olderFamily, const char* family, Convert&& convert) {
  std::vector<std::pair<std::string, T>> older;
  AnnotationRecords::ForEachInFamily<T>(store, olderFamily, [&older](T&& value, const ProjectIO::DBIterator& it) {
    older.emplace_back(it.GetKey(), std::move(value));
  });
  for (auto& [key, value] : older) {
    convert(value);
    AnnotationRecords::WriteRecord(store, AnnotationRecords::NumberedKey(family, value.id), value);
    store.DeleteRaw(key);
  }
}

// A counter shorter than its four bytes reads as a missing one, with one
// line: the next ids still come above the loaded ones.
int CounterOr0(const ProjectIO::DBAccessor& store, const char* key) {
  int value = 0;
  if (AnnotationRecords::ReadRawInt(store, key, value)) return value;
  std::string fullKey;
  std::string bytes;
  if (AnnotationRecords::ExperimentKey(store, key, fullKey) && store.GetRaw(fullKey, bytes)) {
    const std::string problem = std::to_string(bytes.size()) + " bytes where a counter has 4; it reads as 0";
    AnnotationRecords::ReportDamagedRecord(fullKey, problem.c_str());
  }
  return 0;
}

}  // namespace

DecoratorToolManager::DecoratorToolManager() = default;
DecoratorToolManager::~DecoratorToolManager() = default;

void DecoratorToolManager::InjectDB(ProjectIO::DBAccessor database) {
  m_arrows.clear();
  m_boxes.clear();
  m_database.Set(database);
  ProjectIO::DBAccessor& store = *m_database.Get();
  m_arrow_count = CounterOr0(store, "m_arrow_count");
  m_box_count = CounterOr0(store, "m_box_count");
  m_next_arrow_id = CounterOr0(store, "m_next_arrow_id");
  m_next_box_id = CounterOr0(store, "m_next_box_id");
  const glm::vec3 voxelSize = AnnotationRecords::VoxelSize(store);

  ConvertOlder<Arrow>(store, "arrows", k_arrowFamily, [&voxelSize](Arrow& arrow) {
    arrow.a = Scaled(arrow.a, voxelSize, true);
    arrow.b = Scaled(arrow.b, voxelSize, true);
  });
  ConvertOlder<Box>(store, "boxes", k_boxFamily, [&voxelSize](Box& box) {
    box.min = Scaled(box.min, voxelSize, true);
    box.max = Scaled(box.max, voxelSize, true);
  });

  AnnotationRecords::ForEachInFamily<Arrow>(store, k_arrowFamily, [&](Arrow&& arrow, const ProjectIO::DBIterator&) {
    arrow.isSelected = false;
    arrow.a = Scaled(arrow.a, voxelSize, false);
    arrow.b = Scaled(arrow.b, voxelSize, false);
    arrow.length = glm::distance(glm::vec3(arrow.a), glm::vec3(arrow.b));
    m_arrows.push_back(arrow);
  });
  AnnotationRecords::ForEachInFamily<Box>(store, k_boxFamily, [&](Box&& box, const ProjectIO::DBIterator&) {
    box.isSelected = false;
    box.min = Scaled(box.min, voxelSize, false);
    box.max = Scaled(box.max, voxelSize, false);
    m_boxes.push_back(box);
  });

  // A next id at or below one in use would make a later push replace that
  // decoration's record.
  for (const Arrow& arrow : m_arrows)
    if (arrow.id < INT32_MAX) m_next_arrow_id = std::max(m_next_arrow_id, arrow.id + 1);
  for (const Box& box : m_boxes)
    if (box.id < INT32_MAX) m_next_box_id = std::max(m_next_box_id, box.id + 1);
}
