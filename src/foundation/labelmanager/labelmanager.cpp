// What every label manager does, also the store's short-lived ones: the
// lists, choosing the current label, the record keys and the load with its
// conversion. Boards are made only by a manager that has a board maker.
#include "foundation/labelmanager/labelmanager.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/labelmanager/labeldefinitions.h"
#include "foundation/labelmanager/vfserialisationlabel.h"
#include "projectfileio/dbaccessor.h"
#include "vfframework/classicnumbers.h"

namespace {

const char* const k_placedFamily = "labelInstancesScaled";
const char* const k_olderFamily = "labelInstances";

// An older placed label: its voxel position and text, no scale.
using OlderPlacedLabel = std::pair<glm::vec3, std::string>;

std::string Numbers(const glm::vec3& position) {
  return VF::ClassicFixed6(position.x) + "_" + VF::ClassicFixed6(position.y) + "_" + VF::ClassicFixed6(position.z);
}

// The experiment's part of a full key ("<experiment>::").
std::string ExperimentPart(const ProjectIO::DBAccessor& database) { return database.GetExperimentName() + "::"; }

}  // namespace

LabelManager::LabelManager() = default;

LabelManager::~LabelManager() = default;

std::string LabelManager::InstanceKey(const std::string& text, const glm::vec3& voxelPosition, float scale) {
  return std::string(k_placedFamily) + "::" + text + Numbers(voxelPosition) + "_scale:" + VF::ClassicFixed6(scale);
}

std::string LabelManager::OlderInstanceKey(const std::string& text, const glm::vec3& voxelPosition) {
  return std::string(k_olderFamily) + "::" + text + Numbers(voxelPosition);
}

void LabelManager::InjectDB(ProjectIO::DBAccessor database) {
  m_database.Set(database);
  LoadLabelsFromDB();
}

void LabelManager::ClearLists() {
  m_availableLabels.clear();
  m_labelTextures.clear();
  m_placedLabels.clear();
  m_unsavedMoves.clear();
  ForgetHandedOut();
}

void LabelManager::ForgetHandedOut() {
  m_handedOut.clear();
  m_lastStaleLabel = nullptr;
}

void LabelManager::MakeBoard(const std::string& text) {
  LabelTexture board;
  if (m_boards != nullptr && m_boards->Render(text, board)) m_labelTextures[text] = std::move(board);
}

void LabelManager::LoadLabelsFromDB() {
  ProjectIO::DBAccessor* store = m_database.Get();
  if (store == nullptr) {
    ClearLists();
    m_areMenusDirty = {true, true};
    return;
  }
  std::size_t damagedDefinitions = 0;
  const std::vector<std::pair<std::string, std::string>> definitions =
      LabelDefinitions::Read(*store, &damagedDefinitions);
  std::set<std::string> defined;
  for (const auto& definition : definitions) defined.insert(definition.second);
  // While a definition cannot be read nobody knows which texts are defined:
  // a record whose text seems undefined may be one of its labels, so it
  // stays (not shown) rather than being lost with the damage.
  const bool mayDeleteUndefined = damagedDefinitions == 0;

  ClearLists();
  if (m_boards != nullptr) {
    for (const auto& [key, text] : definitions) {
      m_availableLabels.push_back(text);
      MakeBoard(text);
    }
  }

  // Older records become scaled ones when their text is defined and go
  // otherwise. They are written whatever the write rule says: the project
  // is brought up to date once. Each is deleted under the key it was found
  // under, so that a record whose key was formed differently cannot come
  // back at every load.
  const std::string experiment = ExperimentPart(*store);
  std::vector<std::pair<std::string, OlderPlacedLabel>> older;
  AnnotationRecords::ForEachInFamily<OlderPlacedLabel>(*store, k_olderFamily,
                                                       [&older](OlderPlacedLabel&& value, const ProjectIO::DBIterator& it) {
                                                         older.emplace_back(it.GetKey(), std::move(value));
                                                       });
  for (const auto& [key, value] : older) {
    const auto& [position, text] = value;
    if (defined.count(text) != 0) {
      std::string scaledKey;
      // A converted key too long for the store keeps the older record.
      if (!AnnotationRecords::ExperimentKey(*store, InstanceKey(text, position, k_defaultScale), scaledKey)) continue;
      store->PutValue(scaledKey, PlacedLabelInfo{position, text, k_defaultScale});
    } else if (!mayDeleteUndefined) {
      continue;
    }
    store->DeleteRaw(key);
  }

  const glm::vec3 voxelSize = AnnotationRecords::VoxelSize(*store);
  std::vector<std::string> undefined;
  AnnotationRecords::ForEachInFamily<PlacedLabelInfo>(
      *store, k_placedFamily, [&](PlacedLabelInfo&& stored, const ProjectIO::DBIterator& it) {
        if (defined.count(stored.text) == 0) {
          if (mayDeleteUndefined) undefined.push_back(it.GetKey());
          return;
        }
        stored.position = AnnotationRecords::FromVoxels(stored.position, voxelSize);
        m_placedLabels.push_back(std::move(stored));
      });
  for (const std::string& key : undefined) store->DeleteRaw(key);
  m_areMenusDirty = {true, true};
}

void LabelManager::LoadLabels(const std::vector<std::string>& texts, const std::vector<PlacedLabelInfo>& placed) {
  ClearLists();
  for (const std::string& text : texts) {
    m_availableLabels.push_back(text);
    MakeBoard(text);
  }
  for (const PlacedLabelInfo& label : placed) {
    m_placedLabels.push_back(label);
    if (m_labelTextures.count(label.text) == 0) MakeBoard(label.text);
  }
  // The available list changed: the menus showing the current label too.
  m_areMenusDirty = {true, true};
}

void LabelManager::LoadLabels(const std::vector<std::string>& texts) { LoadLabels(texts, {}); }

const std::string* LabelManager::CurrentText() const {
  if (m_labelTextures.empty() || m_currentLabelIndex < 0 ||
      m_currentLabelIndex >= static_cast<int>(m_availableLabels.size()))
    return nullptr;
  return &m_availableLabels[static_cast<std::size_t>(m_currentLabelIndex)];
}

std::string LabelManager::GetCurrentLabelText() const {
  const std::string* text = CurrentText();
  return text != nullptr ? *text : std::string();
}

LabelManager::LabelTexture LabelManager::GetCurrentLabel() const {
  const std::string* text = CurrentText();
  const auto board = text != nullptr ? m_labelTextures.find(*text) : m_labelTextures.end();
  return board != m_labelTextures.end() ? board->second : LabelTexture();
}

void LabelManager::SetCurrentLabelIndex(int index) {
  const int last = static_cast<int>(m_availableLabels.size()) - 1;
  m_currentLabelIndex = index > last ? last : (index < 0 ? 0 : index);
  m_areMenusDirty = {true, true};
}

void LabelManager::SwitchToNextLabel() {
  const int n = static_cast<int>(m_availableLabels.size());
  if (n == 0) return;
  m_currentLabelIndex = ((m_currentLabelIndex + 1) % n + n) % n;
  m_areMenusDirty = {true, true};
}

void LabelManager::SwitchToPreviousLabel() {
  const int n = static_cast<int>(m_availableLabels.size());
  if (n == 0) return;
  m_currentLabelIndex = ((m_currentLabelIndex - 1 + n) % n + n) % n;
  m_areMenusDirty = {true, true};
}
