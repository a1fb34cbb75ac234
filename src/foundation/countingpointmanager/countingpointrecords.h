#pragma once
// The counting points' records in the project store, all scoped to the
// current experiment.
namespace CountingRecords {

// "countingPoints::<id>": one point, position in voxel units.
inline constexpr const char* k_pointFamily = "countingPoints";
// "points::<id>": the older form, position in physical units; converted
// when the project opens.
inline constexpr const char* k_olderPointFamily = "points";
// The next unique id, four raw bytes.
inline constexpr const char* k_uniqueIDKey = "countUniqueID";
// The last discarded pending list, positions as held in memory.
inline constexpr const char* k_lastTempPointsKey = "lastTempPoints";

}  // namespace CountingRecords
