/*
 * Runs a sampling session over a grid of regions: SetBox and then BuildRegions lay out the grid,
 * Start picks the first region, NextRegion and PreviousRegion step through the sample, and
 * ChangeAdditions and ChangeDeletions adjust the current region's count. ComputeStatistics turns
 * those counts into estimates. Finish copies the working state into the session record and clears
 * it, and Resume copies it back. The record reaches the store only through StoreSession, so a
 * finished session that is not stored lives in memory alone.
 */
#include "foundation/countproofreader/countproofreader.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <exception>

#include "configsettings/configmanager.h"
#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/countproofreader/proofreadgrid.h"
#include "foundation/countproofreader/proofreadstatistics.h"
#include "misc/logging.h"
#include "projectfileio/dbaccessor.h"

namespace {

const char* const k_sessionKey = "proofSession";

}  // namespace

CountProofreader::CountProofreader() : m_random(static_cast<unsigned>(std::time(nullptr))) {}

CountProofreader::~CountProofreader() = default;

void CountProofreader::LoadSession(const ProjectIO::DBAccessor& database) {
  m_database.Set(database);
  m_session = AnnotationRecords::ReadRecord(*m_database.Get(), k_sessionKey, Session());
}

// The box, region size, current region, sampling step and percentage survive this, so the chosen
// step carries over into the next sample.
void CountProofreader::ClearWorkingState() {
  m_regions.clear();
  m_proofedRegions.clear();
  m_timePerRegion.clear();
  m_countPerRegion.clear();
  m_percentByStep.clear();
  m_additions = 0;
  m_deletions = 0;
  m_regionsProofed = 0;
  m_originalCount = 0;
  m_warnedMissingCount = false;
}

void CountProofreader::Reset() { ClearWorkingState(); }

void CountProofreader::SetBox(const glm::vec3& min, const glm::vec3& max) {
  m_boxMin = min;
  m_boxMax = max;
}

void CountProofreader::BuildRegions(const std::vector<glm::vec3>& positions) {
  ProofreadGrid::Grid grid = ProofreadGrid::Build(positions, m_boxMin, m_boxMax);
  m_regions = std::move(grid.regions);
  m_regionSize = grid.regionSize;
  m_countPerRegion = std::move(grid.countPerRegion);
  m_timePerRegion = std::move(grid.timePerRegion);
  m_percentByStep = std::move(grid.percentByStep);
  m_originalCount = grid.originalCount;
  // Comes last because RegionFraction reads the region size and regions stored above; before Start
  // has counted a region this gives 0.
  m_percentProofed = static_cast<float>(m_regionsProofed * 100.0 * RegionFraction());
}

double CountProofreader::RegionFraction() const {
  return ProofreadGrid::RegionFraction(m_regionSize, m_boxMin, m_boxMax, m_regions.size());
}

void CountProofreader::Start() {
  int first = 0;
  // Step 1 starts at region 0 and must skip the modulo, whose divisor would be 0.
  if (m_samplingStep > 1) first = static_cast<int>(m_random() % static_cast<unsigned>(m_samplingStep - 1));
  m_currentRegion = first;
  m_proofedRegions.push_back(first);
  m_regionsProofed = 1;
  m_percentProofed = static_cast<float>(RegionFraction() * 100.0);
}

bool CountProofreader::NextRegion() {
  // Widened so that a large step cannot overflow the sum. With 10 regions, step 4 and a start at
  // 1, the visits are 1, 5 and 9; 13 is refused.
  const long long next = static_cast<long long>(m_currentRegion) + m_samplingStep;
  if (next >= static_cast<long long>(m_regions.size())) return false;
  m_currentRegion = static_cast<std::int32_t>(next);
  // After PreviousRegion the walk comes back to regions already in the sample; they are visited
  // again but counted once, so the percentage does not grow twice.
  if (std::find(m_proofedRegions.begin(), m_proofedRegions.end(), m_currentRegion) != m_proofedRegions.end())
    return true;
  m_proofedRegions.push_back(m_currentRegion);
  ++m_regionsProofed;
  m_percentProofed = static_cast<float>(m_regionsProofed * RegionFraction() * 100.0);
  return true;
}

int CountProofreader::PreviousRegion() {
  // From region 1 with step 4 this returns -3 and the current region stays 1.
  const int previous = m_currentRegion - m_samplingStep;
  if (previous >= 0) m_currentRegion = previous;
  return previous;
}

void CountProofreader::SetSamplingStep(int step) {
  if (step < 1 || step > GetMaxSamplingStep()) {
    Print(1, "Proofreading: a sampling step of %d is not one of 1 to %d; the step stays %d.", step,
          GetMaxSamplingStep(), m_samplingStep);
    return;
  }
  m_samplingStep = step;
}

int CountProofreader::GetMaxSamplingStep() const {
  // The map is ordered, so its last key is the largest step; a grid of 27 regions records steps 1
  // to 25.
  return m_percentByStep.empty() ? 2 : m_percentByStep.rbegin()->first;
}

float CountProofreader::GetPercentForSamplingStep(int step) const {
  // One entry or none means a single region or no grid, where there is nothing to sample.
  if (m_percentByStep.size() < 2) return 100.0f;
  const auto found = m_percentByStep.find(step);
  return found == m_percentByStep.end() ? 0.0f : found->second;
}

void CountProofreader::ChangeAdditions(bool add) {
  m_additions += add ? 1 : -1;
  m_countPerRegion[m_currentRegion] += add ? 1 : -1;
}

// An added deletion lowers the region's count and undoing one raises it, so the sample mean
// already includes the corrections.
void CountProofreader::ChangeDeletions(bool add) {
  m_deletions += add ? 1 : -1;
  m_countPerRegion[m_currentRegion] += add ? -1 : 1;
}

std::tuple<float, float, float> CountProofreader::ComputeStatistics() const {
  bool missing = false;
  const ProofreadStatistics::Figures figures = ProofreadStatistics::Compute(
      m_timePerRegion, m_countPerRegion, m_currentRegion, static_cast<int>(m_regions.size()), m_regionsProofed,
      &missing);
  // Once per session: the figures are recomputed every frame.
  if (missing && !m_warnedMissingCount) {
    Print(1, "Proofreading: a sampled region has no count; it counts as 0.");
    m_warnedMissingCount = true;
  }
  return {figures.mean, figures.standardDeviation, figures.samplingError};
}

std::pair<glm::vec3, glm::vec3> CountProofreader::GetCurrentRegionBox() const {
  // An index outside the grid, as when no region exists, gives the whole box.
  if (m_currentRegion < 0 || m_currentRegion >= static_cast<int>(m_regions.size())) return {m_boxMin, m_boxMax};
  glm::vec3 low = m_regions[static_cast<std::size_t>(m_currentRegion)];
  glm::vec3 high = low + m_regionSize;
  if (ConfigManager::GetBoolVariable("showProofRegionOvelap")) {
    low -= m_regionSize * 0.1f;
    high += m_regionSize * 0.1f;
  }
  return {low, high};
}

void CountProofreader::Finish() {
  // Must precede ClearWorkingState, which empties the maps the statistics are computed from.
  const auto [mean, deviation, error] = ComputeStatistics();
  Session session;
  session.regionsProofed = m_regionsProofed;
  session.regionCount = static_cast<std::int32_t>(m_regions.size());
  session.additions = m_additions;
  session.deletions = m_deletions;
  session.currentRegion = m_currentRegion;
  session.samplingStep = m_samplingStep;
  session.originalCount = m_originalCount;
  session.finalCount = m_originalCount + m_additions - m_deletions;
  // The sample mean scaled to the whole grid: 64 regions with a mean of 80 predict 5120 points.
  session.predictedTotal = static_cast<float>(session.regionCount) * mean;
  float time = 0.0f;
  for (const auto& [region, seconds] : m_timePerRegion) time += seconds;
  session.proofreadTime = time;
  session.percentProofed = m_percentProofed;
  session.sampleMean = mean;
  session.sampleStandardDeviation = deviation;
  session.samplingError = error;
  session.regionSize = m_regionSize;
  session.boxMin = m_boxMin;
  session.boxMax = m_boxMax;
  session.proofedRegions = m_proofedRegions;
  session.regions = m_regions;
  session.timePerRegion = m_timePerRegion;
  session.countPerRegion = m_countPerRegion;
  m_session = std::move(session);
  ClearWorkingState();
}

// Copies rather than moves, so the session record stays complete and can still be stored or shown.
void CountProofreader::Resume() {
  ClearWorkingState();
  m_regionsProofed = m_session.regionsProofed;
  m_additions = m_session.additions;
  m_deletions = m_session.deletions;
  m_percentProofed = m_session.percentProofed;
  m_currentRegion = m_session.currentRegion;
  m_boxMin = m_session.boxMin;
  m_boxMax = m_session.boxMax;
  m_regionSize = m_session.regionSize;
  m_regions = m_session.regions;
  m_proofedRegions = m_session.proofedRegions;
  m_timePerRegion = m_session.timePerRegion;
  m_countPerRegion = m_session.countPerRegion;
  m_samplingStep = m_session.samplingStep;
  m_originalCount = m_session.originalCount;
}

void CountProofreader::ClearSession() {
  m_session = Session();
  if (ProjectIO::DBAccessor* database = m_database.Get()) AnnotationRecords::DeleteRecord(*database, k_sessionKey);
}

void CountProofreader::StoreSession() {
  if (ProjectIO::DBAccessor* database = m_database.Get())
    AnnotationRecords::WriteRecord(*database, k_sessionKey, m_session);
}
