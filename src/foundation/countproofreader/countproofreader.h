#pragma once
// Proofreading of a project's counting points: the box is divided into
// regions of at most 100 points, the user visits a sample of them (one
// chosen at random, then every step-th) and corrects the points there, and
// the sample's mean, spread and interval estimate the box's true count.
// The last finished session is kept under "proofSession" and printed into
// the counting-point exports. Frame thread only.
#include <cstdint>
#include <map>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/annotationfiles/annotationfilecalls.h"
#include "foundation/countproofreader/proofreadsession.h"
#include "misc/vfexport.h"

namespace ProjectIO {
class DBAccessor;
}
class BaseProject;
class GeometryRenderer;
class RoomManager;

class VOXMIRA_API CountProofreader {
 public:
  using Session = ProofreadSession;

  CountProofreader();
  ~CountProofreader();
  CountProofreader(const CountProofreader&) = delete;
  CountProofreader& operator=(const CountProofreader&) = delete;

  // Keeps the store and reads its last session ("proofSession"); a damaged
  // record is reported and read as no session.
  void LoadSession(const ProjectIO::DBAccessor& database);
  // Forgets the regions, the sample and the corrections.
  void Reset();
  // The box the regions divide (counting-point space).
  void SetBox(const glm::vec3& min, const glm::vec3& max);
  std::pair<glm::vec3, glm::vec3> GetBox() const { return {m_boxMin, m_boxMax}; }
  // The grid over the box for the positions of the points inside it.
  void BuildRegions(const std::vector<glm::vec3>& positions);
  bool HasRegions() const { return !m_regions.empty(); }
  // The first region of a new sample.
  void Start();
  // Moves `step` regions on; false (nothing changes) past the last.
  bool NextRegion();
  // Moves `step` regions back when there is one; returns the index
  // reached, negative when there was none.
  int PreviousRegion();
  // Steps from 1 to GetMaxSamplingStep(); others are refused with a
  // warning.
  void SetSamplingStep(int step);
  int GetSamplingStep() const { return m_samplingStep; }
  int GetMaxSamplingStep() const;
  // Percent of the box a sample of this step covers; 0 for a step the grid
  // has no figure for.
  float GetPercentForSamplingStep(int step) const;
  void ChangeAdditions(bool add);
  void ChangeDeletions(bool add);
  // (mean, standard deviation, sampling error) of the sample so far.
  std::tuple<float, float, float> ComputeStatistics() const;
  // The current region, enlarged by a tenth of its size on every side with
  // "showProofRegionOvelap".
  std::pair<glm::vec3, glm::vec3> GetCurrentRegionBox() const;
  // Moves the results into the session record and clears the working state.
  void Finish();
  // Takes the working state back from the session record.
  void Resume();
  // The session record becomes empty and "proofSession" goes from the store.
  void ClearSession();
  const Session& GetSession() const { return m_session; }
  // Writes the session record under "proofSession" (the caller applies the
  // write rule).
  void StoreSession();
  // The result panel's lines on the room's display.
  void ShowResults(RoomManager* room) const;
  // Per frame while a session runs: time, the running lines, the region's
  // outline and the volume clipped to it.
  void Update(float dt, GeometryRenderer* renderer, RoomManager* room, BaseProject* project);

  // Read-outs of the working state.
  int GetRegionCount() const { return static_cast<int>(m_regions.size()); }
  int GetRegionsProofed() const { return m_regionsProofed; }
  int GetCurrentRegion() const { return m_currentRegion; }
  int GetAdditions() const { return m_additions; }
  int GetDeletions() const { return m_deletions; }
  int GetOriginalCount() const { return m_originalCount; }
  float GetPercentProofed() const { return m_percentProofed; }
  glm::vec3 GetRegionSize() const { return m_regionSize; }
  const std::vector<glm::vec3>& GetRegions() const { return m_regions; }
  const std::vector<std::int32_t>& GetProofedRegions() const { return m_proofedRegions; }
  const std::map<int, float>& GetTimePerRegion() const { return m_timePerRegion; }
  const std::map<int, int>& GetCountPerRegion() const { return m_countPerRegion; }
  const std::map<int, float>& GetPercentBySamplingStep() const { return m_percentByStep; }
  // The generator that chooses a sample's first region (seeded with the
  // time at construction).
  void Seed(unsigned seed) { m_random.seed(seed); }

 private:
  void ClearWorkingState();
  // Region volume over box volume.
  double RegionFraction() const;

  glm::vec3 m_boxMin{0.0f};
  glm::vec3 m_boxMax{0.0f};
  std::vector<glm::vec3> m_regions;
  std::vector<std::int32_t> m_proofedRegions;
  std::map<int, float> m_timePerRegion;
  std::map<int, int> m_countPerRegion;
  std::map<int, float> m_percentByStep;
  std::int32_t m_originalCount = 0;
  glm::vec3 m_regionSize{0.0f};
  std::int32_t m_deletions = 0;
  std::int32_t m_additions = 0;
  std::int32_t m_regionsProofed = 0;
  std::int32_t m_currentRegion = 0;
  std::int32_t m_samplingStep = 1;
  float m_percentProofed = 0.0f;
  AnnotationFiles::InjectedDatabase m_database;
  Session m_session;
  std::minstd_rand m_random;
  mutable bool m_warnedMissingCount = false;
};
