#pragma once
// The measurements' records in the project store, per experiment: the
// distance anchors "distanceMeasurements::<n>::<anchor>" (20 bytes), the
// angles "angleMeasurements::<n>" (40 bytes), their label positions and the
// two raw int counts, all positions in voxel units. Two older families,
// "measurements::<n>::<anchor>" and "angles::<n>", kept project coordinates;
// the load converts them and deletes them.
//
// What a load finds is what the user took, as far as the records allow: a
// damaged record reads as a missing one (one line naming its key), a count
// beyond the highest stored number adds nothing, and measurement numbers
// that were left out close up.
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "misc/vfexport.h"

namespace ProjectIO {
class DBAccessor;
}

namespace MeasurementRecords {

using Anchor = MeasuringToolManager::Anchor;
using AngleAnchor = MeasuringToolManager::AngleAnchor;
using Distance = MeasuringToolManager::Distance;

inline constexpr const char* k_distanceFamily = "distanceMeasurements";
inline constexpr const char* k_distanceLabelFamily = "measurementsLabelPos";
inline constexpr const char* k_distanceCount = "numberOfMeasurements";
inline constexpr const char* k_angleFamily = "angleMeasurements";
inline constexpr const char* k_angleLabelFamily = "angleMeasurementsLabelPos";
inline constexpr const char* k_angleCount = "numberOfAngles";
inline constexpr const char* k_olderDistanceFamily = "measurements";
inline constexpr const char* k_olderAngleFamily = "angles";

// "distanceMeasurements::<measurement>::<anchor>", numbers from 1.
VOXMIRA_API std::string DistanceKey(int measurement, int anchor);
// "angleMeasurements::<angle>".
VOXMIRA_API std::string AngleKey(int angle);
// "measurementsLabelPos::<n>" or "angleMeasurementsLabelPos::<n>".
VOXMIRA_API std::string LabelKey(MeasuringToolManager::LabelKind kind, int number);

// The stored form of an angle: its points divided by the voxel size and its
// angle computed again from them.
VOXMIRA_API AngleAnchor StoredAngle(const AngleAnchor& angle, const glm::vec3& voxelSize);
// Writes one distance measurement as number `measurement`, positions in
// voxel units, lengths as held.
VOXMIRA_API void PutDistance(ProjectIO::DBAccessor& database, int measurement, const Distance& distance,
                             const glm::vec3& voxelSize);

// The current experiment's measurements, in project coordinates.
struct Loaded {
  std::vector<Distance> distances;
  std::vector<AngleAnchor> angles;
  // One per loaded measurement: its stored label position in project
  // coordinates, or none when it has none (absent, (0, 0, 0) or damaged).
  std::vector<std::optional<glm::vec3>> distanceLabels;
  std::vector<std::optional<glm::vec3>> angleLabels;
  // Whether the load had to write (a conversion or a compaction).
  bool wrote = false;
};

// Converts the older families, closes up the distance numbers when some
// were left out (fewer than two anchors), and reads both kinds. Writes go
// to the store whatever the write rule says: they keep what the user took.
VOXMIRA_API Loaded Load(ProjectIO::DBAccessor& database, const glm::vec3& voxelSize);

}  // namespace MeasurementRecords
