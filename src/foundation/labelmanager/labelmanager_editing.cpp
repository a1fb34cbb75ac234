// The label tool's edits: picking, placing, dragging, deleting and clearing
// placed labels. The list changes first; the store follows under the write
// rule (not in a demonstration, a session or a learning module), and every
// change reaches the multiplayer client and the key frame under edit.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

#include <glm/geometric.hpp>

#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/annotationrecords/annotationwriterule.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/labelmanager/vfserialisationlabel.h"
#include "foundation/voxels/octree/itransformation.h"
#include "keyframes/keyframemanager.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "projectfileio/dbaccessor.h"

namespace {

// The key-frame track of world states, and its time pair that stands for
// "no key frame here" ((0xFFFFFFFF, 0xFFFFFFFF) read as ints).
constexpr int k_worldStateTrack = 1;
const std::pair<int, int> k_noKeyFrame{-1, -1};

// How much of a refused text its message quotes (bytes, whole code points).
constexpr std::size_t k_refusedTextShown = 40;

// At most `bytes` of `text`, ending on a code point's start: the display
// shows the message, and a cut sequence would be an invalid character.
std::string Utf8Prefix(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

glm::vec3 VoxelSizeOf(ProjectIO::DBAccessor* store) {
  return store != nullptr ? AnnotationRecords::VoxelSize(*store) : glm::vec3(1.0f);
}

}  // namespace

LabelManager::LabelManager(Core* core) : m_core(core) {
  if (core != nullptr) m_boards = NewBoardMaker(core);
}

bool LabelManager::InLearningMode() const { return AnnotationRecords::IsLearningModuleRunning(m_core); }

bool LabelManager::MayWrite() const {
  return m_database.Get() != nullptr && AnnotationRecords::MayWrite(m_core, AnnotationRecords::WriteRule::AlsoLearning);
}

void LabelManager::StoreRecord(const PlacedLabelInfo& label, const glm::vec3& voxelSize) {
  const PlacedLabelInfo stored{AnnotationRecords::ToVoxels(label.position, voxelSize), label.text, label.scale};
  AnnotationRecords::WriteRecord(*m_database.Get(), InstanceKey(stored.text, stored.position, stored.scale), stored);
}

void LabelManager::DeleteRecord(const std::string& text, const glm::vec3& voxelPosition, float scale) {
  AnnotationRecords::DeleteRecord(*m_database.Get(), InstanceKey(text, voxelPosition, scale));
}

void LabelManager::NotifyChange() {
  if (MultiplayerClient* client = m_core != nullptr ? SessionHost::Of(m_core)->Client() : nullptr)
    client->UpdateLabels(m_placedLabels);
  RefreshWorldStateKeyFrame();
}

void LabelManager::RefreshWorldStateKeyFrame() {
  const KeyFrameManager* keyFrames = m_core != nullptr ? SessionHost::Of(m_core)->KeyFrames() : nullptr;
  if (keyFrames == nullptr) return;
  const std::pair<int, int> time = keyFrames->GetKeyFrameTime(k_worldStateTrack);
  if (!keyFrames->GetAreKeyFramesActive() || time == k_noKeyFrame) return;
  if (const auto track = keyFrames->GetKeyFrameTrack(k_worldStateTrack)) track->AddKeyFrame(time.first, time.second, false);
}

bool LabelManager::IsPlacedLabel(const PlacedLabelInfo* label, const char* operation) {
  // Compared as addresses: a pointer from before a reload or a replay may
  // point into a list that is gone.
  const auto address = reinterpret_cast<std::uintptr_t>(label);
  const auto first = reinterpret_cast<std::uintptr_t>(m_placedLabels.data());
  const auto end = first + m_placedLabels.size() * sizeof(PlacedLabelInfo);
  if (label != nullptr && address >= first && address < end && (address - first) % sizeof(PlacedLabelInfo) == 0 &&
      std::find(m_handedOut.begin(), m_handedOut.end(), label) != m_handedOut.end())
    return true;
  if (label != m_lastStaleLabel) {
    Print(1, "%s: the label given is not one of the placed labels any more (they were reloaded or replaced "
             "meanwhile); it is left as it is.",
          operation);
    m_lastStaleLabel = label;
  }
  return false;
}

LabelManager::PlacedLabelInfo* LabelManager::GetNearestLabel(const glm::vec3& roomPosition,
                                                             const ITransformation& transformation) {
  PlacedLabelInfo* nearest = nullptr;
  float best = std::numeric_limits<float>::max();
  for (PlacedLabelInfo& label : m_placedLabels) {
    const float d = glm::distance(transformation.ProjectToRoom(label.position), roomPosition);
    if (d < best && d < k_reach) {
      best = d;
      nearest = &label;
    }
  }
  if (nearest != nullptr && std::find(m_handedOut.begin(), m_handedOut.end(), nearest) == m_handedOut.end())
    m_handedOut.push_back(nearest);
  return nearest;
}

void LabelManager::PlaceLabel(glm::vec3 position, float scale) {
  m_placementRefusal.clear();
  if (m_currentLabelIndex < 0 || m_currentLabelIndex >= static_cast<int>(m_availableLabels.size())) return;
  const std::string text = m_availableLabels[static_cast<std::size_t>(m_currentLabelIndex)];
  ProjectIO::DBAccessor* store = m_database.Get();
  const glm::vec3 voxelSize = VoxelSizeOf(store);
  // The store would cut a longer key: the label would share a record with
  // another one, or never be found again. Measured here, not by composing
  // the key, which reports a refusal of its own: the user is told once.
  if (store != nullptr &&
      store->GetExperimentName().size() + 2 +
              InstanceKey(text, AnnotationRecords::ToVoxels(position, voxelSize), scale).size() >
          AnnotationRecords::k_maxKeyLength) {
    m_placementRefusal = "The label \"" + Utf8Prefix(text, k_refusedTextShown) + "\" (" + std::to_string(text.size()) +
                         " bytes) cannot be placed: its record would not fit the project's store.";
    Print(2, "%s", m_placementRefusal.c_str());
    return;
  }
  // A longer list may move to another buffer.
  if (m_placedLabels.size() == m_placedLabels.capacity()) ForgetHandedOut();
  m_placedLabels.push_back({position, text, scale});
  if (MayWrite()) StoreRecord(m_placedLabels.back(), voxelSize);
  NotifyChange();
  if (InLearningMode()) {
    m_availableLabels.erase(m_availableLabels.begin() + m_currentLabelIndex);
    m_currentLabelIndex = 0;
    m_areMenusDirty = {true, true};
  }
}

std::vector<LabelManager::UnsavedMove>::iterator LabelManager::FindUnsavedMove(const PlacedLabelInfo& label) {
  return std::find_if(m_unsavedMoves.begin(), m_unsavedMoves.end(), [&label](const UnsavedMove& move) {
    return move.text == label.text && move.scale == label.scale && move.now == label.position;
  });
}

void LabelManager::MoveLabel(PlacedLabelInfo* label, const glm::vec3& position) {
  if (!IsPlacedLabel(label, "Moving a label")) return;
  // Whoever deletes the label before the move is saved must find the record
  // where it was written, not where the drag has taken it.
  const auto move = FindUnsavedMove(*label);
  if (move != m_unsavedMoves.end()) {
    move->now = position;
    if (move->now == move->stored) m_unsavedMoves.erase(move);
  } else if (position != label->position) {
    m_unsavedMoves.push_back({label->text, label->scale, position, label->position});
  }
  label->position = position;
  NotifyChange();
}

bool LabelManager::SharesRecord(const PlacedLabelInfo* except, const std::string& text, const glm::vec3& position,
                                float scale) const {
  for (const PlacedLabelInfo& other : m_placedLabels) {
    if (&other != except && other.text == text && other.position == position && other.scale == scale) return true;
  }
  return false;
}

void LabelManager::SaveMovedLabel(PlacedLabelInfo* label, const glm::vec3& startPosition) {
  if (!MayWrite()) return;
  if (!IsPlacedLabel(label, "Storing a moved label")) return;
  const glm::vec3 voxelSize = VoxelSizeOf(m_database.Get());
  // Labels of one text, place and scale share one record: it stays while
  // another of them still stands there.
  if (!SharesRecord(label, label->text, startPosition, label->scale))
    DeleteRecord(label->text, AnnotationRecords::ToVoxels(startPosition, voxelSize), label->scale);
  StoreRecord(*label, voxelSize);
  if (const auto move = FindUnsavedMove(*label); move != m_unsavedMoves.end()) m_unsavedMoves.erase(move);
  NotifyChange();
}

void LabelManager::DeleteLabel(PlacedLabelInfo label) {
  const auto found = std::find_if(m_placedLabels.begin(), m_placedLabels.end(),
                                  [&label](const PlacedLabelInfo& placed) { return placed.position == label.position; });
  if (found != m_placedLabels.end()) {
    const PlacedLabelInfo removed = *found;
    glm::vec3 recordPosition = removed.position;
    if (const auto move = FindUnsavedMove(removed); move != m_unsavedMoves.end()) {
      recordPosition = move->stored;
      m_unsavedMoves.erase(move);
    }
    m_placedLabels.erase(found);
    // The labels after it moved up one place.
    ForgetHandedOut();
    if (MayWrite() && !SharesRecord(nullptr, removed.text, recordPosition, removed.scale)) {
      DeleteRecord(removed.text, AnnotationRecords::ToVoxels(recordPosition, VoxelSizeOf(m_database.Get())),
                   removed.scale);
    }
    NotifyChange();
  }
  if (InLearningMode()) {
    m_availableLabels.push_back(label.text);
    m_areMenusDirty = {true, true};
  }
}

void LabelManager::ClearLabels() {
  m_placedLabels.clear();
  m_unsavedMoves.clear();
  ForgetHandedOut();
  if (MayWrite()) AnnotationRecords::DeleteWithPrefix(*m_database.Get(), "labelInstancesScaled::");
  NotifyChange();
}
