/*
 * Keeps a project's box-shaped regions and its mask names, colours and block saves. InjectDB fills
 * the region list and the next free ids from the store; selecting or previewing a region goes
 * through SetRoiBB, which clamps the box and passes it on to the octree driver and the renderer.
 * Slow mask work runs on m_taskManager: MeshToMask fills a raster there and completes in a
 * callback, and block saves wait for queued appends before they write. m_saveMutex guards the save
 * counters and the append queue, m_maskFileMutex the record and body writes, m_taskCountMutex the
 * count of running fills.
 */
#include "foundation/roimanager/roimanager.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include <glm/common.hpp>

#include "configsettings/configmanager.h"
#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/roimanager/roimetacodec.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/projectiotypes.h"

#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/voxelhost.h"
#include "vfframework/vfopengl.h"

#include "foundation/voxels/masks/maskoctreefile.h"
#include "misc/logging.h"
#include "projectfileio/record.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "projectfileio/project.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfmeshcollider.h"
#include "vfframework/vfserialisationraster.h"

namespace {

constexpr const char* k_roiFamily = "roiMeta";
// Region ids are 32-bit, but the next free ones are computed in 64 bits, so running past either
// end shows up as a number outside these limits instead of wrapping.
constexpr std::int64_t k_largestId = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t k_smallestId = std::numeric_limits<std::int32_t>::min();
// One colour for each value of a 16-bit mask id.
constexpr std::size_t k_maskColorCount = 65536;
constexpr const char* k_colorMapKey = "maskColorMap::1";

bool IsFinite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// The voxel size is used as a divisor, so zero, negative and non-finite sizes are refused.
bool IsUsableVoxelSize(const glm::vec3& v) { return IsFinite(v) && v.x > 0.0f && v.y > 0.0f && v.z > 0.0f; }

// Ids 1, 2, -1 and -2 sort as 1, 2, -2, -1, because -2 reads as 4294967294 and -1 as 4294967295.
bool ById(const ROIManager::RoiMeta& a, const ROIManager::RoiMeta& b) {
  // Ids compared as unsigned: ordinary regions first in rising id, the
  // overlapping (negative) ones after them.
  return static_cast<std::uint32_t>(a.id) < static_cast<std::uint32_t>(b.id);
}

}  // namespace

// Both objects are made here because the methods below use them without a null check.
ROIManager::ROIManager()
    : m_dbAccessor(std::make_unique<ProjectIO::DBAccessor>()), m_taskManager(std::make_unique<TaskManager>()) {}

// Delegates to the default constructor so that the accessor and the task manager exist here too.
ROIManager::ROIManager(Core* core, bool attached) : ROIManager() {
  m_core = core;
  m_isAttached = attached;
}

VoxelHost* ROIManager::Host() const { return VoxelHost::Of(m_core); }

VoxelProject* ROIManager::OwnProject() const {
  VoxelHost* host = Host();
  return host != nullptr ? host->OwnVoxelProject(m_isAttached) : nullptr;
}

VoxelProject* ROIManager::ShownProject() const {
  VoxelHost* host = Host();
  return host != nullptr ? host->CurrentProject() : nullptr;
}

void ROIManager::InjectDB(const ProjectIO::DBAccessor& database) {
  *m_dbAccessor = database;
  // A second load replaces the regions: keeping the old ones while the
  // count restarts would hide some from every search and double others.
  m_rois.clear();
  m_roiCount = 0;
  const glm::vec3 voxelSize = AnnotationRecords::VoxelSize(*m_dbAccessor);
  std::int32_t smallest = 0;
  std::int32_t largest = 0;
  // Boxes are stored in voxels and kept in memory in physical units; WriteRoiRecord converts the
  // other way.
  auto load = [&](RoiMeta&& meta, const ProjectIO::DBIterator&) {
    // The count has to follow the size of m_rois: SelectRoiByID and PreviewRoiByID search no
    // further than it says.
    ++m_roiCount;
    meta.bb.first = AnnotationRecords::FromVoxels(meta.bb.first, voxelSize);
    meta.bb.second = AnnotationRecords::FromVoxels(meta.bb.second, voxelSize);
    smallest = std::min(smallest, meta.id);
    largest = std::max(largest, meta.id);
    m_rois.push_back(meta);
  };
  // A damaged record is reported by its key and skipped: one bad region
  // must not stop the project from opening.
  AnnotationRecords::ForEachInFamily<RoiMeta>(*m_dbAccessor, k_roiFamily, load);
  std::sort(m_rois.begin(), m_rois.end(), ById);
  // Both extremes start at 0, so an empty store gives the next ids 1 and -1, and stored ids 3, 7
  // and -2 give 8 and -3. The value is widened before 1 is added, so 2147483647 does not overflow;
  // SaveRoiMeta then refuses the id.
  m_nextRoiID = static_cast<std::int64_t>(largest) + 1;
  m_nextNegativeRoiID = static_cast<std::int64_t>(smallest) - 1;
  LoadMaskNamesAndColors();
}

// The driver's project handle comes first and the host's is the fallback. With neither, an empty
// project is returned, which is why callers look at its status before using it.
ProjectIO::Project ROIManager::OwnProjectFile() const {
  if (m_octreeDriver != nullptr) return m_octreeDriver->GetProjectFile();
  VoxelHost* host = Host();
  VoxelProject* project = OwnProject();
  return host != nullptr && project != nullptr ? host->ProjectFileOf(project) : ProjectIO::Project();
}

void ROIManager::LoadMaskNamesAndColors() {
  // A guest sees the host's masks through the room, and demo mode shows
  // what the store held when it opened.
  if (ConfigManager::GetBoolVariable("demoMode")) return;
  if (VoxelHost* host = Host(); host != nullptr && host->IsSessionUser()) return;
  std::string experiment = "default";
  // An unreadable experiment name must not stop the load, so the names of "default" are used
  // instead.
  try {
    experiment = m_dbAccessor->LoadCurrentExperiment();
  } catch (const std::exception& error) {
    Print(1, "The current experiment of %s cannot be read (%s); the mask names of \"default\" are loaded",
          m_dbAccessor->GetPath().string().c_str(), error.what());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  }
  // The id lookup wants a suffix, which is empty for "default" and "_trial" for an experiment
  // called "trial". The name lookup below takes the plain experiment name.
  const std::string suffix = experiment == "default" ? std::string() : "_" + experiment;
  // Without a project there are no mask ids to name, and an empty project
  // handle would start a pool of its own at every load.
  if (m_octreeDriver != nullptr || OwnProject() != nullptr) {
    ProjectIO::Project project = OwnProjectFile();
    if (project.GetStatus() == ProjectIO::PS_VALID) {
      const std::vector<std::uint16_t> ids = project.GetAllMaskIDs(suffix);
      const std::vector<std::string> names = project.GetMaskNamesByIDs(experiment, ids);
      // The two lists are matched by position, up to the end of the shorter one. Names held for
      // ids outside the list stay as they are.
      for (std::size_t i = 0; i < ids.size() && i < names.size(); ++i) m_maskNames[ids[i]] = names[i];
    }
  }
  Raster table;
  try {
    // An invalid raster is the default, so a store without a table leaves the colours alone
    // without a message.
    table = m_dbAccessor->GetValue<Raster>(m_dbAccessor->ComposeKey(k_colorMapKey), Raster());
  } catch (const std::exception& error) {
    Print(1, "The mask colour table \"%s\" of %s cannot be read (%s); the colours stay", k_colorMapKey,
          m_dbAccessor->GetPath().string().c_str(), error.what());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  if (!table.Valid()) return;
  // The table is read as 65,536 packed colours: one of another shape would
  // be read past its end.
  if (!ProjectIO::Project::IsMaskColorMap(table)) {
    const glm::ivec3 size = table.GetSize();
    Print(1, "The mask colour table \"%s\" of %s is %d x %d x %d of type %d, not 256 x 256 RGBA; the colours stay",
          k_colorMapKey, m_dbAccessor->GetPath().string().c_str(), size.x, size.y, size.z,
          static_cast<int>(table.GetDataType()));
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  m_maskColors.assign(k_maskColorCount, 0);
  // Copies 65536 colours of 4 bytes each, 262144 bytes in all. The shape check above is what keeps
  // this inside the table.
  std::memcpy(m_maskColors.data(), table.GetData(), k_maskColorCount * 4);
  // Id 0 gets the colour 0 whatever the table holds for it.
  m_maskColors[0] = 0;
}

// An id without a name shows as its own number, so 12 gives "12".
std::string ROIManager::GetMaskNameByID(std::uint16_t id) const {
  const auto found = m_maskNames.find(id);
  return found != m_maskNames.end() ? found->second : std::to_string(id);
}

// An id that has no name yet gets one too. Only memory changes here, not the project file.
void ROIManager::UpdateExistingMaskName(std::uint16_t id, std::string name) { m_maskNames[id] = std::move(name); }

// A full table covers every 16-bit id; the size test is for a table that has not been loaded,
// which answers 0.
std::uint32_t ROIManager::GetMaskColorByID(std::uint16_t id) const {
  return id < m_maskColors.size() ? m_maskColors[id] : 0u;
}

void ROIManager::SetMaskColorByID(std::uint32_t colour, std::uint16_t id) {
  if (id < m_maskColors.size()) m_maskColors[id] = colour;
}

// Red is taken from the lowest byte, so the packed colour 0x00332211 gives "112233ff". The top
// byte is ignored and the alpha is written as ff. An id outside the table gives an empty string.
std::string ROIManager::GetMaskColorHexStringByID(std::uint16_t id) const {
  if (id >= m_maskColors.size()) return std::string();
  const std::uint32_t c = m_maskColors[id];
  char text[16];
  std::snprintf(text, sizeof(text), "%02x%02x%02xff", static_cast<unsigned>(c & 0xFFu),
                static_cast<unsigned>((c >> 8) & 0xFFu), static_cast<unsigned>((c >> 16) & 0xFFu));
  return text;
}

// Without a driver the answer is 0. Otherwise the driver picks the id, and a name still held for
// it is reset in memory and removed from the project file.
std::uint16_t ROIManager::GetNextUnusedMaskID(std::uint16_t current) {
  if (m_octreeDriver == nullptr) return 0;
  const std::uint16_t id = m_octreeDriver->GetNextUnusedMaskID(current);
  const auto found = m_maskNames.find(id);
  if (found != m_maskNames.end()) {
    // A name left from a deleted mask must not name the new one.
    found->second = std::to_string(id);
    ProjectIO::Project project = OwnProjectFile();
    if (project.GetStatus() == ProjectIO::PS_VALID) project.RemoveMaskNameAndTagsByID(id);
  }
  return id;
}

// Pairs that would undo nothing are dropped: (0, 3) and (5, 5) are refused, and pushing (5, 3)
// twice in a row leaves one entry.
void ROIManager::PushUndoIdPair(glm::uvec2 pair) {
  if (pair.x == 0 || pair.x == pair.y) return;
  if (!m_undoIdPairs.empty() && m_undoIdPairs.back() == pair) return;
  m_undoIdPairs.push_back(pair);
}

// (0, 0) means that the stack is empty. It cannot be mistaken for an entry, since PushUndoIdPair
// refuses pairs whose x is 0.
glm::uvec2 ROIManager::PopUndoIdPair() {
  if (m_undoIdPairs.empty()) return glm::uvec2(0);
  const glm::uvec2 top = m_undoIdPairs.back();
  m_undoIdPairs.pop_back();
  return top;
}

// Drops the mask on the renderer and in the driver but leaves the region's box alone; ResetROI
// clears both.
void ROIManager::ResetCurrentMask() {
  if (m_renderer != nullptr) {
    m_renderer->UploadMaskRaster(false);
    m_renderer->SetMaskUpdatePending(false);
  }
  if (m_octreeDriver != nullptr) m_octreeDriver->ResetMaskedVolume();
}

void ROIManager::SetColocChannels(int index, int channel) {
  VXASSERT(index == 0 || index == 1, "Colocalisation channel index %d is neither 0 nor 1", index);
  if (index == 0)
    m_colocChannels.first = channel;
  else if (index == 1)
    m_colocChannels.second = channel;
}

// Stays true until FinishMeshToMask has put its result in place, not merely until the fill has
// ended.
bool ROIManager::GetHasRunningTasks() {
  std::lock_guard<std::mutex> lock(m_taskCountMutex);
  return m_runningTaskCount != 0;
}

glm::vec3 ROIManager::StoredVoxelSize() const { return AnnotationRecords::VoxelSize(*m_dbAccessor); }

// Writes the box in voxels, the unit in which InjectDB expects to read it back.
void ROIManager::WriteRoiRecord(std::int32_t id, const aabbf& box) {
  const glm::vec3 voxelSize = StoredVoxelSize();
  RoiMeta stored;
  stored.id = id;
  stored.bb.first = AnnotationRecords::ToVoxels(box.first, voxelSize);
  stored.bb.second = AnnotationRecords::ToVoxels(box.second, voxelSize);
  AnnotationRecords::WriteRecord(*m_dbAccessor, AnnotationRecords::NumberedKey(k_roiFamily, id), stored);
}

void ROIManager::SaveRoiMeta(bool overlapping) {
  // Both corners at zero is the state ResetROI leaves, so there is no box to save.
  if (m_roiMin == glm::vec3(0.0f) && m_roiMax == glm::vec3(0.0f)) return;
  // Overlapping regions count down from -1 and ordinary ones up from 1, so the sign of an id tells
  // the two kinds apart.
  const std::int64_t next = overlapping ? m_nextNegativeRoiID : m_nextRoiID;
  if (next > k_largestId || next < k_smallestId || next == 0) {
    Print(1, "No region id left to save the region under (next id %lld)\nFile:%s\nline:%d\n",
          static_cast<long long>(next), __FILE__, __LINE__);
    return;
  }
  // Shared only after the id check, so a region that cannot be saved is not announced either.
  if (VoxelHost* host = Host()) host->ShareRoi(m_roiMin, m_roiMax, true, overlapping);
  const auto id = static_cast<std::int32_t>(next);
  if (overlapping)
    --m_nextNegativeRoiID;
  else
    ++m_nextRoiID;
  m_selectedRoiID = id;
  m_rois.push_back(RoiMeta{id, aabbf(m_roiMin, m_roiMax)});
  std::sort(m_rois.begin(), m_rois.end(), ById);
  ++m_roiCount;
  if (!ConfigManager::GetBoolVariable("demoMode")) WriteRoiRecord(id, aabbf(m_roiMin, m_roiMax));
  AnnotationRecords::WriteRecord(*m_dbAccessor, AnnotationRecords::NumberedKey("roiMin", id), m_roiMin);
  AnnotationRecords::WriteRecord(*m_dbAccessor, AnnotationRecords::NumberedKey("roiMax", id), m_roiMax);
}

void ROIManager::CreateProofreadingROIs(glm::ivec3 cells) {
  if (cells.x < 1 || cells.y < 1 || cells.z < 1) return;
  // Multiplied in 64 bits: a grid of 2000 x 2000 x 2000 makes 8000000000 cells, more than an int
  // holds.
  const std::int64_t count = static_cast<std::int64_t>(cells.x) * cells.y * cells.z;
  const std::int64_t first = std::max<std::int64_t>(m_nextRoiID, 1);
  // The last id the grid would use, checked before any region is made so that a grid is not left
  // half built. A 2 x 2 x 1 grid starting at 5 uses 5 to 8.
  if (first + count - 1 > k_largestId) {
    Print(1, "A grid of %lld regions would run past the largest region id; none made\nFile:%s\nline:%d\n",
          static_cast<long long>(count), __FILE__, __LINE__);
    return;
  }
  VoxelHost* host = Host();
  VoxelProject* project = ShownProject();
  if (host == nullptr || project == nullptr) return;
  const glm::vec3 size = host->StackSizeOf(project);
  const glm::vec3 cell = size / glm::vec3(cells);
  const glm::vec3 margin = 0.1f * cell;
  const glm::vec3 half = size / 2.0f;
  m_nextRoiID = first;
  for (int i = 0; i < cells.x; ++i)
    for (int j = 0; j < cells.y; ++j)
      for (int k = 0; k < cells.z; ++k) {
        const glm::vec3 index(static_cast<float>(i), static_cast<float>(j), static_cast<float>(k));
        // The stack is centred on the origin, and neighbouring cells overlap. For a size of 100 in
        // 4 cells, a cell is 25 and the margin 2.5: cell 1 runs from -27.5 to 5 and cell 2 starts
        // at -2.5. The clamp to half the size keeps the outer cells inside the stack.
        const glm::vec3 lower = glm::max(-half, cell * index - margin - half);
        const glm::vec3 upper = glm::min(half, cell * (index + 1.0f) + 2.0f * margin - half);
        const auto id = static_cast<std::int32_t>(m_nextRoiID++);
        m_rois.push_back(RoiMeta{id, aabbf(lower, upper)});
        ++m_roiCount;
        WriteRoiRecord(id, aabbf(lower, upper));
        AnnotationRecords::WriteRecord(*m_dbAccessor, AnnotationRecords::NumberedKey("roiMin", id), m_roiMin);
        AnnotationRecords::WriteRecord(*m_dbAccessor, AnnotationRecords::NumberedKey("roiMax", id), m_roiMax);
      }
  // Sorted once after the loop; the searches by id do not need the order in between.
  std::sort(m_rois.begin(), m_rois.end(), ById);
  m_areMenusDirty = {true, true};
}

// An unknown id changes nothing. In demo mode the region goes from memory only. With keepRecord
// its box record stays in the store, while its mask record is deleted all the same.
void ROIManager::EraseROI(std::int32_t id, bool keepRecord) {
  const auto found = std::find_if(m_rois.begin(), m_rois.end(), [id](const RoiMeta& meta) { return meta.id == id; });
  if (found == m_rois.end()) return;
  m_rois.erase(found);
  --m_roiCount;
  if (ConfigManager::GetBoolVariable("demoMode")) return;
  if (!keepRecord) AnnotationRecords::DeleteRecord(*m_dbAccessor, AnnotationRecords::NumberedKey(k_roiFamily, id));
  AnnotationRecords::DeleteRecord(*m_dbAccessor, AnnotationRecords::NumberedKey("roiMask", id));
}

// An id that is found makes its box the current region and prepares the mask for editing. Id 0, or
// one that is not in the list, clears the current region instead.
void ROIManager::SelectRoiByID(std::int32_t id) {
  m_resizingForMaskOctree = false;
  m_selectedRoiID = id;
  // Limited by both the list and the count, with a negative count taken as 0, so the end iterator
  // below stays inside the list.
  const std::size_t searched = std::min(m_rois.size(), static_cast<std::size_t>(std::max(m_roiCount, 0)));
  const auto end = m_rois.begin() + static_cast<std::ptrdiff_t>(searched);
  const auto found = std::find_if(m_rois.begin(), end, [id](const RoiMeta& meta) { return meta.id == id; });
  VoxelHost* host = Host();
  VoxelProject* project = OwnProject();
  if (found != end && id != 0) {
    const aabbf box = found->bb;
    if (m_renderer != nullptr) m_renderer->SetMaskOctreePreview(true);
    SetRoiBB(box.first, box.second, true);
    m_isRoiDrawn = m_locked = true;
    m_performRoi = true;
    if (host != nullptr) host->RefreshMeshesFromRoi(project);
    m_maskEditMode = 0;
    if (m_renderer != nullptr) {
      m_renderer->SetMaskUpdatePending(true);
      m_renderer->SetMaskID(m_maskID);
      m_renderer->ClearPendingMaskID();
    }
    m_needRunCountShader = true;
    // The undo pairs belong to the region being left and must not be applied to the new one.
    m_undoIdPairs.clear();
    if (host != nullptr) {
      host->RecomputeHistogramAndColoc(project);
      host->ClearMaskStatisticsPlot(project);
    }
    return;
  }
  // Nothing is selected: this takes back the resolution mode 1 that PreviewRoiByID may have set,
  // then hides and clears the box.
  if (m_octreeDriver != nullptr) m_octreeDriver->SetResolutionMode(0);
  if (m_renderer != nullptr) m_renderer->SetMaskOctreePreview(false);
  m_isRoiDrawn = m_locked = false;
  ResetROI();
  if (host != nullptr) host->RecomputeHistogramAndColoc(project);
}

// Shows a region's box and mask without selecting it: m_selectedRoiID keeps its value. An unknown
// id leaves everything as it was.
void ROIManager::PreviewRoiByID(std::int32_t id) {
  if (m_roiCount < 1) return;
  const std::size_t searched = std::min(m_rois.size(), static_cast<std::size_t>(m_roiCount));
  const auto end = m_rois.begin() + static_cast<std::ptrdiff_t>(searched);
  const auto found = std::find_if(m_rois.begin(), end, [id](const RoiMeta& meta) { return meta.id == id; });
  if (found == end) return;
  const aabbf box = found->bb;
  m_isRoiDrawn = m_locked = true;
  // Must come before SetRoiBB, which ends with the 2-D slice step and would otherwise treat the
  // previewed box as the current slice.
  m_is2DSegmentationMode = false;
  // Stays set until the next SelectRoiByID clears it.
  m_resizingForMaskOctree = true;
  SetRoiBB(box.first, box.second, true);
  if (m_octreeDriver != nullptr) {
    m_octreeDriver->SetResolutionMode(1);
    m_octreeDriver->UpdateFixedLevel(0, true);
  }
  if (m_renderer != nullptr) {
    m_renderer->SetMaskOctreePreview(true);
    m_renderer->SetMaskUpdatePending(true);
  }
}

// Hides the box and sets it to zero, drops the mask, and then shares the empty box through the
// host. The zero corners also tell SaveRoiMeta that there is nothing to save.
void ROIManager::ResetROI() {
  SetRoiBB(glm::vec3(0.0f), glm::vec3(0.0f), false);
  m_performRoi = true;
  if (m_renderer != nullptr) {
    m_renderer->UploadMaskRaster(false);
    m_renderer->SetMaskUpdatePending(false);
  }
  if (m_octreeDriver != nullptr) m_octreeDriver->ResetMaskedVolume();
  if (VoxelHost* host = Host()) host->ShareRoi(glm::vec3(0.0f), glm::vec3(0.0f), false, false);
}

// Without a host or a placement there are no bounds to clamp to, and the point comes back
// unchanged.
glm::vec3 ROIManager::ClampToProjectBounds(glm::vec3 point) const {
  const VoxelHost* host = Host();
  if (host == nullptr) return point;
  // An attached project has a placement of its own; any other manager uses the main one.
  const ITransformation* transformation =
      m_isAttached ? host->TransformationOf(host->OwnVoxelProject(true)) : host->MainTransformation();
  if (transformation == nullptr) return point;
  const auto [lo, hi] = transformation->GetBoundingBox();
  // The bounding box may have its corners swapped on an axis, and glm::clamp needs the lower bound
  // to be the smaller one.
  return glm::clamp(point, glm::min(lo, hi), glm::max(lo, hi));
}

// The corners may come in any order. Bad corners are refused before a field changes, so the box,
// its size and what is shown stay in step.
void ROIManager::SetRoiBB(glm::vec3 a, glm::vec3 b, bool show) {
  if (!IsFinite(a) || !IsFinite(b)) {
    Print(1, "Region corners (%g, %g, %g) and (%g, %g, %g) are not finite; the box stays\nFile:%s\nline:%d\n",
          static_cast<double>(a.x), static_cast<double>(a.y), static_cast<double>(a.z), static_cast<double>(b.x),
          static_cast<double>(b.y), static_cast<double>(b.z), __FILE__, __LINE__);
    return;
  }
  // Ordered per axis and then clamped: with bounds of -50 to 50, corners at x = 80 and x = 20 give
  // 20 to 50.
  m_roiMin = ClampToProjectBounds(glm::min(a, b));
  m_roiMax = ClampToProjectBounds(glm::max(a, b));
  m_roiDimensions = glm::abs(m_roiMax - m_roiMin);
  // Follows the new corners because it hands m_roiMin and m_roiMax to the driver and the renderer.
  SetShowRoi(show);
  ResetCountProofreading();
  // In 2-D segmentation mode every new box becomes the current slice.
  Perform2DSegmentationSlice();
}

void ROIManager::ResetCountProofreading() {
  // Only the main project's points are proofread region by region.
  if (m_isAttached) return;
  if (VoxelHost* host = Host()) host->ResetCountProofreading(false);
}

// Showing passes the current box to the driver and the renderer, so the corners must be set
// beforehand. Hiding gives the renderer the whole volume back.
void ROIManager::SetShowRoi(bool show) {
  m_showRoi = show;
  VoxelHost* host = Host();
  // An attached manager switches the option on its own project, any other on the project being
  // shown.
  VoxelProject* project = m_isAttached ? OwnProject() : ShownProject();
  RenderSchemes* schemes = host != nullptr ? host->RenderSchemesOf(project) : nullptr;
  RenderSchemes::Render* render = schemes != nullptr ? schemes->GetRender(schemes->GetCurrentRenderID()) : nullptr;
  if (show) {
    if (render != nullptr) render->EnableOption("ROI", true, true);
    if (m_octreeDriver != nullptr) {
      m_octreeDriver->SetRoi(m_roiMin, m_roiMax);
      m_octreeDriver->ClearCache();
    }
    SetRoiTransformOnRenderer();
    return;
  }
  // A mask operation that waits still needs the box in the volume pass.
  if (render != nullptr) render->EnableOption("ROI", m_renderer != nullptr && m_renderer->IsMaskUpdatePending(), true);
  // The bounds are fractions of the volume, so 0 to 1 on each axis cuts nothing away.
  if (m_renderer != nullptr) m_renderer->SetRoiBounds(glm::vec3(0.0f), glm::vec3(1.0f), true);
}

// Turns the box into fractions of the project's bounding box: with bounds of -50 to 50, a region
// of -25 to 25 becomes 0.25 to 0.75.
void ROIManager::SetRoiTransformOnRenderer() {
  const VoxelHost* host = Host();
  if (host == nullptr || m_renderer == nullptr) return;
  const ITransformation* transformation =
      m_isAttached ? host->TransformationOf(host->OwnVoxelProject(true)) : host->MainTransformation();
  if (transformation == nullptr) return;
  const auto [lo, hi] = transformation->GetBoundingBox();
  const glm::vec3 extent = hi - lo;
  // A flat axis would divide by zero; the renderer then keeps the bounds it has.
  if (extent.x == 0.0f || extent.y == 0.0f || extent.z == 0.0f) return;
  m_renderer->SetRoiBounds((m_roiMin - lo) / extent, (m_roiMax - lo) / extent, false);
}

// The size may have been written even when the answer is false, so callers must go by the answer.
bool ROIManager::CurrentVoxelSize(glm::vec3& size) const {
  VoxelHost* host = Host();
  VoxelProject* project = ShownProject();
  if (host == nullptr || project == nullptr) return false;
  size = host->ProjectFileOf(project).GetVoxelSize();
  return IsUsableVoxelSize(size);
}

// A hidden box cuts nothing and counts as valid. A shown one needs at least 2 voxels on each axis:
// 3 units at a voxel size of 2 are 1.5 voxels, which is too thin.
bool ROIManager::IsRoiValid() const {
  if (!m_showRoi) return true;
  glm::vec3 voxelSize(1.0f);
  if (!CurrentVoxelSize(voxelSize)) return false;
  const glm::vec3 voxels = m_roiDimensions / voxelSize;
  return voxels.x >= 2.0f && voxels.y >= 2.0f && voxels.z >= 2.0f;
}

// Id 0 stands for the current box, and an id that is not in the list has no extent and gives 0.
// The result covers all frames of the project.
std::uint64_t ROIManager::GetROIDataSize(std::int32_t id, std::int32_t channels) const {
  glm::vec3 extent = m_roiDimensions;
  if (id != 0) {
    const auto found = std::find_if(m_rois.begin(), m_rois.end(), [id](const RoiMeta& meta) { return meta.id == id; });
    extent = found != m_rois.end() ? glm::abs(found->bb.second - found->bb.first) : glm::vec3(0.0f);
  }
  if (channels == 0) return 0;
  glm::vec3 voxelSize(1.0f);
  if (!CurrentVoxelSize(voxelSize)) return 0;
  // Host and project need no check here, because CurrentVoxelSize answers false without them.
  ProjectIO::Project file = Host()->ProjectFileOf(ShownProject());
  const Raster::DataType type =
      ProjectIO::DataTypeAndChannelToRasterType(file.GetDataType(), static_cast<ProjectIO::Channels>(channels));
  // A negative type means that no raster type fits this data type and channel count.
  if (static_cast<int>(type) < 0) return 0;
  const auto bytesPerVoxel = static_cast<double>(Raster::GetBytesPerVoxel(type));
  const double physical = std::trunc(static_cast<double>(extent.x * extent.y * extent.z));
  const auto bytes = static_cast<float>(bytesPerVoxel * physical * file.GetFrameCount());
  // Dividing by the volume of a voxel turns cubic units into voxels: a box of 10 x 10 x 10 with 2
  // bytes, 3 frames and voxels of 0.5 gives 6000 / 0.125 = 48000 bytes. The test below is written
  // so that a NaN fails it as well.
  const float size = bytes / (voxelSize.x * voxelSize.y * voxelSize.z);
  // Past what the count can hold the figure means nothing.
  if (!(size >= 0.0f) || size >= 1.8e19f) return 0;
  return static_cast<std::uint64_t>(size);
}

// The units are decimal and change only above the limit: 1000 is still shown in bytes, while 1500
// becomes 1.50 in KB.
std::string ROIManager::ConvertROIDataSizeToString(std::uint64_t bytes) {
  double x = static_cast<double>(bytes);
  const char* unit = " B";
  if (x > 1e12) {
    x *= 1e-12;
    unit = " TB";
  } else if (x > 1e9) {
    x *= 1e-9;
    unit = " GB";
  } else if (x > 1e6) {
    x *= 1e-6;
    unit = " MB";
  } else if (x > 1000.0) {
    x *= 0.001;
    unit = " KB";
  }
  char text[64];
  std::snprintf(text, sizeof(text), "%.2f %s", x, unit);
  return text;
}

ROIManager::~ROIManager() {
  // Set first, so that a running mesh fill leaves its loops early and the wait below stays short.
  m_isShuttingDown = true;
  // The project's driver normally detaches (and saves) before its manager
  // goes; one still attached here is saved from while it lives.
  if (!m_isAttached) FlushPaintedMaskBlocks();
  // Every queued record already has its place in the table: dropping one
  // would leave an entry pointing at bytes nobody writes.
  m_taskManager->WaitForAll();
  m_taskManager->Stop();
}

// Saves the painted blocks one after another on the calling thread. It does nothing without a
// driver or a mask file.
void ROIManager::FlushPaintedMaskBlocks() {
  if (m_octreeDriver == nullptr || m_maskFile == nullptr) return;
  // Asked for once before the index is appended, so a mask without painted blocks causes no write.
  int block = m_octreeDriver->GetNextMaskBlockToSave();
  if (block == -1) return;
  m_octreeDriver->AppendMaskOctreeIndex(true);
  for (; block != -1; block = m_octreeDriver->GetNextMaskBlockToSave())
    SaveMaskBlock(static_cast<std::uint32_t>(block), false);
}

// Clears the mask voxels whose data sample lies outside the intensity window of the active render.
// If the types or sizes do not match, or the window is absent or unreadable, the mask comes back
// unthresholded.
Raster ROIManager::ThresholdMask(Raster mask, Raster data, const ProjectIO::DBAccessor& db) {
  const Raster::DataType type = mask.GetDataType();
  if (type != Raster::R8 && type != Raster::R16) return mask;
  if (!mask.Valid()) return mask;
  if (!data.Valid() || data.GetDataType() != type || data.GetSize() != mask.GetSize()) {
    const glm::ivec3 m = mask.GetSize();
    const glm::ivec3 d = data.GetSize();
    Print(1, "The mask (%d x %d x %d, type %d) and the data (%d x %d x %d, type %d) differ; the mask is not "
          "thresholded\nFile:%s\nline:%d\n", m.x, m.y, m.z, static_cast<int>(type), d.x, d.y, d.z,
          static_cast<int>(data.GetDataType()), __FILE__, __LINE__);
    return mask;
  }
  std::vector<std::pair<std::string, std::string>> records;
  std::string render;
  try {
    render = db.GetValue<std::string>(db.ComposeKey("activeRenderer"), std::string());
    db.GetAllWithPrefix<std::string>(db.ComposeKey("renders::" + render + "::"), records);
  } catch (const std::exception& error) {
    Print(1, "The settings of render \"%s\" in %s cannot be read (%s); the mask is not thresholded\nFile:%s\n"
          "line:%d\n", render.c_str(), db.GetPath().string().c_str(), error.what(), __FILE__, __LINE__);
    return mask;
  }
  const auto window = std::find_if(records.begin(), records.end(), [](const auto& record) {
    const std::string& key = record.first;
    // The part of the key after the last colon must end in the suffix, so a last part such as
    // "ch0_u_threshold" matches too. The first record that matches is used.
    const std::string field = key.substr(key.find_last_of(':') == std::string::npos ? 0 : key.find_last_of(':') + 1);
    static const std::string suffix = "u_threshold";
    return field.size() >= suffix.size() && field.compare(field.size() - suffix.size(), suffix.size(), suffix) == 0;
  });
  // Without a stored window there is nothing to compare against.
  if (window == records.end()) return mask;
  std::istringstream words(window->second);
  std::vector<std::string> numbers;
  for (std::string word; words >> word;) numbers.push_back(word);
  float bounds[2] = {0.0f, 0.0f};
  bool read = numbers.size() == 2;
  for (std::size_t i = 0; read && i < 2; ++i) {
    try {
      std::size_t used = 0;
      bounds[i] = std::stof(numbers[i], &used);
      // The whole word must be a number: std::stof alone would read "0.5x" as 0.5. Its exceptions
      // for text and for values out of range end up as a failed read as well.
      read = used == numbers[i].size();
    } catch (const std::exception&) {
      read = false;
    }
  }
  if (!read) {
    Print(1, "The threshold \"%s\" under \"%s\" is not two numbers; the mask is not thresholded\nFile:%s\n"
          "line:%d\n", window->second.c_str(), window->first.c_str(), __FILE__, __LINE__);
    return mask;
  }
  const float scale = type == Raster::R8 ? 255.0f : 65535.0f;
  // The bounds are stored as natural logarithms of a fraction of the full range. For 8-bit data, a
  // bound of 0 means 255 and one of -0.6931 about 127.5.
  const float lower = std::exp(bounds[0]) * scale;
  const float upper = std::exp(bounds[1]) * scale;
  const glm::ivec3 size = mask.GetSize();
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y) {
      std::uint8_t* maskRow = mask.GetScanLinePtr(y, z);
      const std::uint8_t* dataRow = data.GetScanLinePtr(y, z);
      for (int x = 0; x < size.x; ++x) {
        float v = 0.0f;
        if (type == Raster::R8) {
          v = static_cast<float>(dataRow[x]);
        } else {
          std::uint16_t sample = 0;
          // Copied byte by byte, so the row need not be aligned for 16-bit access.
          std::memcpy(&sample, dataRow + 2 * x, 2);
          v = static_cast<float>(sample);
        }
        // A bound that is not a number keeps nothing.
        if (v >= lower && v <= upper) continue;
        if (type == Raster::R8)
          maskRow[x] = 0;
        else
          std::memset(maskRow + 2 * x, 0, 2);
      }
    }
  return mask;
}

// Fills the renderer's mask with the current mask id wherever a voxel lies inside the mesh, on a
// worker task. The renderer and the mesh are captured as they are passed, so the mesh must outlive
// the fill.
void ROIManager::MeshToMask(aabbf meshBox, aabbf projectBox, glm::mat4 voxelToMesh, dvrPtr renderer,
                            const VF::MeshCollider* mesh) {
  if (renderer == nullptr || mesh == nullptr) return;
  {
    // Testing and claiming the count under one lock allows a single fill at a time; a second call
    // returns without effect. FinishMeshToMask gives the claim back.
    std::lock_guard<std::mutex> lock(m_taskCountMutex);
    if (m_runningTaskCount != 0) return;
    m_runningTaskCount = 1;
  }
  renderer->UploadMaskRaster(false);
  // The fill keeps the raster it was given: the frame thread may replace
  // the renderer's own (a reset, shared strokes) while it runs.
  const std::shared_ptr<Raster> raster = renderer->GetMaskRaster();
  // Taken now, so that choosing another mask during the fill does not change the id halfway
  // through.
  const std::uint16_t id = m_maskID;
  const glm::vec3 meshLo = glm::min(meshBox.first, meshBox.second);
  const glm::vec3 meshHi = glm::max(meshBox.first, meshBox.second);
  const glm::vec3 projectLo = glm::min(projectBox.first, projectBox.second);
  const glm::vec3 projectHi = glm::max(projectBox.first, projectBox.second);
  // Boxes that only touch count as overlapping. A corner that is NaN fails the test, so nothing is
  // filled for it.
  const bool overlaps = IsFinite(meshLo) && IsFinite(meshHi) && glm::all(glm::lessThanEqual(meshLo, projectHi)) &&
                        glm::all(glm::lessThanEqual(projectLo, meshHi));
  m_taskManager->AddTask(new Task([this, raster, id, voxelToMesh, mesh, overlaps, meshBox, projectBox,
                                   renderer](Task::Callback& done) {
    if (overlaps && raster && raster->Valid()) {
      const glm::ivec3 size = raster->GetSize();
      // The ray runs along the volume's x axis, expressed in mesh space.
      const glm::vec3 direction(voxelToMesh[0]);
      for (int x = 0; x < size.x && !m_isShuttingDown.load(std::memory_order_relaxed); ++x)
        for (int y = 0; y < size.y && !m_isShuttingDown.load(std::memory_order_relaxed); ++y) {
          std::uint8_t* row = nullptr;
          for (int z = 0; z < size.z; ++z) {
            if (m_isShuttingDown.load(std::memory_order_relaxed)) break;
            // The voxel's index carried into mesh space: the matrix times (x, y, z, 1), written
            // out by columns.
            const glm::vec3 origin = glm::vec3(voxelToMesh[3]) + static_cast<float>(x) * glm::vec3(voxelToMesh[0]) +
                                     static_cast<float>(y) * glm::vec3(voxelToMesh[1]) +
                                     static_cast<float>(z) * glm::vec3(voxelToMesh[2]);
            float distance = std::numeric_limits<float>::max();
            int count = 0;
            // A ray that starts inside a closed mesh crosses its surface an odd number of times.
            // One or three hits mean inside, two mean outside.
            if (!mesh->IntersectRayCount(origin, direction, distance, count) || count <= 0 || count % 2 == 0) continue;
            row = raster->GetScanLinePtr(y, z);
            // The raster is taken to hold 2 bytes per voxel. Voxels outside the mesh are not
            // written and keep what they had.
            std::memcpy(row + 2 * static_cast<std::size_t>(x), &id, 2);
          }
        }
    }
    // Set even when nothing was filled or the loops ended early, because the callback is what
    // releases the claim on the count.
    done = [this, raster, meshBox, projectBox, renderer, overlaps]() {
      FinishMeshToMask(raster, meshBox, projectBox, renderer, overlaps);
    };
  }));
}

void ROIManager::FinishMeshToMask(const std::shared_ptr<Raster>& raster, const aabbf& meshBox,
                                  const aabbf& projectBox, DenseVoxelRenderer* renderer, bool filled) {
  if (filled) {
    SetRoiBB(meshBox.first, meshBox.second, true);
    m_needRunCountShader = true;
    if (m_octreeDriver != nullptr) m_octreeDriver->SetRoi(meshBox.first, meshBox.second);
    // Needed as a divisor for the renderer's fractions, so a box that is flat on an axis skips
    // that step.
    const glm::vec3 extent = projectBox.second - projectBox.first;
    if (extent.x != 0.0f && extent.y != 0.0f && extent.z != 0.0f)
      renderer->SetRoiBounds((meshBox.first - projectBox.first) / extent, (meshBox.second - projectBox.first) / extent,
                             false);
  } else {
    Print(1, "The mesh lies outside the volume; no mask was filled\nFile:%s\nline:%d\n", __FILE__, __LINE__);
  }
  renderer->UploadMaskRaster(raster);
  // Saves the corners that SetRoiBB set above, so it cannot come earlier. A fill that missed the
  // volume makes no region.
  if (filled) SaveRoiMeta(false);
  m_areMenusDirty = {true, true};
  {
    std::lock_guard<std::mutex> lock(m_taskCountMutex);
    // Released after the upload and the saved region, so the next fill cannot start in between.
    --m_runningTaskCount;
  }
  if (filled) m_locked = true;
}

void ROIManager::SetMaskOctreeFile(MaskOctreeFile* maskFile) { m_maskFile = maskFile; }

// Both the queue and the count are needed: RunOldestAppend takes a request off the queue before it
// writes it, and the queue alone would look finished too early.
bool ROIManager::HasPendingMaskAppends() {
  std::lock_guard<std::mutex> lock(m_saveMutex);
  return !m_pendingMaskAppends.empty() || m_appendsBeingWritten != 0;
}

void ROIManager::WaitForMaskAppends() { m_taskManager->WaitForAll(); }

// Queues a request for a record at a fixed position and returns without writing. The request goes
// in before the task is added, so the job finds it there.
void ROIManager::AppendMaskBlock(std::int32_t frame, std::int32_t block, std::uint64_t position,
                                 std::uint64_t length) {
  {
    std::lock_guard<std::mutex> lock(m_saveMutex);
    m_pendingMaskAppends.push_back(PendingMaskAppend{frame, static_cast<std::uint32_t>(block), position, length});
  }
  m_taskManager->AddTask(new Task([this]() { RunOldestAppend(); }));
}

void ROIManager::RunOldestAppend() {
  // The job takes the whole oldest request, not only its place: with
  // several workers a job need not run the request it was queued for.
  PendingMaskAppend append;
  {
    std::lock_guard<std::mutex> lock(m_saveMutex);
    if (m_pendingMaskAppends.empty()) return;
    append = m_pendingMaskAppends.front();
    // Taken off the queue and counted under the same lock, so HasPendingMaskAppends cannot catch
    // the request between the two.
    m_pendingMaskAppends.pop_front();
    ++m_appendsBeingWritten;
  }
  bool written = false;
  // The upper limit also has to hold because the length goes into a 32-bit field of the header.
  if (m_maskFile != nullptr && append.length >= 1 &&
      append.length <= static_cast<std::uint64_t>(ProjectIO::k_maxRecordBodySize)) {
    std::lock_guard<std::mutex> lock(m_maskFileMutex);
    VF::FileHandle file =
        VF::FileSystem::OpenFile(m_maskFile->GetMaskOctreePath(), VF::IFile::FILE_READ_UPDATE, VF::Location::WorkingDir);
    if (file.Valid()) {
      // The record is written with a body of zeros, which reserves its place; SaveMaskBody puts
      // the painted voxels in later.
      const std::vector<char> zeros(static_cast<std::size_t>(append.length), 0);
      ProjectIO::RecordHeader header;
      header.size = static_cast<std::int32_t>(append.length);
      header.timepoint = append.frame;
      header.pyramidPath = static_cast<std::int32_t>(append.block);
      header.kind = ProjectIO::k_maskBlockKind;
      file.Seek(static_cast<std::size_t>(append.position));
      written = ProjectIO::WriteRecord(file, header, zeros.data());
    }
  }
  VXASSERT(written, "Failed to append to mask file");
  Print(0, "Block %d of Frame %d is appended to the .vxk file", static_cast<int>(append.block), append.frame);
  Print(0, "Appending mask index to end of the file, after block %d of Frame %d.", static_cast<int>(append.block),
        append.frame);
  if (m_maskFile != nullptr) {
    // Caught here so that the count below is still lowered. If an exception left it raised, each
    // block save would wait for this append without end.
    try {
      m_maskFile->AppendMaskOctreeIndex(false);
    } catch (const std::exception& error) {
      Print(2, "Mask table not written after block %d of frame %d: %s", static_cast<int>(append.block), append.frame,
            error.what());
    }
  }
  std::lock_guard<std::mutex> lock(m_saveMutex);
  --m_appendsBeingWritten;
}

// Reads the block back from its texture and passes it on, so it has to run where the OpenGL
// context is current.
void ROIManager::SaveMaskBlock(std::uint32_t block, bool async) {
  Print(0, async ? "saving mask block %d, Async" : "saving mask block %d, Sync", static_cast<int>(block));
  if (m_octreeDriver == nullptr) {
    Print(2, "No octree driver to read mask block %d from\nFile:%s\nline:%d\n", static_cast<int>(block), __FILE__,
          __LINE__);
    return;
  }
  const BrickTexture brick = m_octreeDriver->GetMaskOctreeVoxelGrid(static_cast<int>(block));
  // Each axis is rounded up to a multiple of 4: 30 becomes 32, and 32 stays.
  Raster data = Raster::ConstructEmpty(Raster::R16, (brick.GetSize() + 3) / 4 * 4);
  // Rows of a width divisible by 4, at 2 bytes per voxel, are multiples of 8 bytes, so this
  // alignment adds no padding between them.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTextureImage(brick.GetTextureID(), 0, GL_RED, GL_UNSIGNED_SHORT, static_cast<GLsizei>(data.GetDataSize()),
                    data.GetData());
  SaveMaskBlock(std::move(data), block, async);
}

// The position comes from the driver here. The overload with a frame asks the mask file instead
// and needs no driver.
void ROIManager::SaveMaskBlock(Raster data, std::uint32_t block, bool async) {
  if (m_octreeDriver == nullptr || m_maskFile == nullptr) {
    Print(2, "No mask file to save mask block %d into\nFile:%s\nline:%d\n", static_cast<int>(block), __FILE__,
          __LINE__);
    return;
  }
  SaveMaskBody(std::move(data), block, m_octreeDriver->GetMaskBlockBodyOffset(static_cast<int>(block)), async);
}

void ROIManager::SaveMaskBlock(Raster data, std::uint32_t block, std::int32_t frame, bool async) {
  if (m_maskFile == nullptr) {
    Print(2, "No mask file to save mask block %d of frame %d into\n", static_cast<int>(block), frame);
    return;
  }
  SaveMaskBody(std::move(data), block, m_maskFile->GetOctreeBlockOffsetByPath(frame, static_cast<int>(block)), async);
}

// Checks the place and the size of the body, counts the save and writes it, on a worker or at
// once. It uses m_maskFile unchecked, so callers must have tested it.
void ROIManager::SaveMaskBody(Raster data, std::uint32_t block, std::uint64_t position, bool async) {
  // Offset 0 names no record: writing there would overwrite the header.
  if (position < MaskOctreeFile::k_recordBodyOffset + 1) {
    Print(2, "Mask block %d has no record; not saved\nFile:%s\nline:%d\n", static_cast<int>(block), __FILE__,
          __LINE__);
    std::lock_guard<std::mutex> lock(m_saveMutex);
    // A refused save does not reach FinishMaskBlockSave, so the driver's saving flag is brought up
    // to date here, under the lock that guards the count.
    if (m_octreeDriver != nullptr) m_octreeDriver->SetIsSavingMaskBlock(m_pendingMaskBlockSaves != 0);
    return;
  }
  const std::uint64_t bodySize = m_maskFile->GetRecordBodySize();
  // The size must match exactly, since a longer body would run on into whatever follows the record
  // in the file.
  if (!data.Valid() || static_cast<std::uint64_t>(data.GetDataSize()) != bodySize) {
    Print(2, "Mask block %d body holds %zu bytes, the record %llu; not saved\nFile:%s\nline:%d\n",
          static_cast<int>(block), data.Valid() ? data.GetDataSize() : std::size_t{0},
          static_cast<unsigned long long>(bodySize), __FILE__, __LINE__);
    std::lock_guard<std::mutex> lock(m_saveMutex);
    if (m_octreeDriver != nullptr) m_octreeDriver->SetIsSavingMaskBlock(m_pendingMaskBlockSaves != 0);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_saveMutex);
    // Counted before the job is queued, so a save that finishes meanwhile does not clear the
    // driver's flag too early.
    ++m_pendingMaskBlockSaves;
  }
  // Taken here so that the job does not have to go through m_maskFile later.
  const VF::Path path = m_maskFile->GetMaskOctreePath();
  // The job is copied into its task; through the shared pointer the copies use one body instead of
  // duplicating the voxels.
  auto body = std::make_shared<Raster>(std::move(data));
  auto job = [this, body, path, position, block]() {
    // A body must never land before its record exists.
    while (HasPendingMaskAppends()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
      std::lock_guard<std::mutex> lock(m_maskFileMutex);
      // Cleared so that a code left by an earlier call is not reported as the reason.
      errno = 0;
      VF::FileHandle file = VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ_UPDATE, VF::Location::WorkingDir);
      bool written = false;
      if (file.Valid()) {
        file.Seek(static_cast<std::size_t>(position));
        // The flush is part of the result, as buffered bytes may fail only when they are pushed
        // out.
        written = file.Write(reinterpret_cast<const char*>(body->GetData()), body->GetDataSize()) && file.Flush();
      }
      // The user must learn which file refused the painted block and why
      // (a read-only or full disk), not only that a block failed.
      if (!written) {
        // Kept before Print is called, which may change errno.
        const int reason = errno;
        Print(2, "Mask block %d could not be saved to %s: %s", static_cast<int>(block), path.string().c_str(),
              reason != 0 ? std::strerror(reason) : "the write failed");
      }
    }
    std::lock_guard<std::mutex> lock(m_saveMutex);
    // Lowered after a failed write as well, and before FinishMaskBlockSave reads the count.
    --m_pendingMaskBlockSaves;
  };
  if (async) {
    m_taskManager->AddTask(new Task([job, this, block](Task::Callback& done) {
      job();
      // The worker does the writing, and the driver's flag is updated in the callback, after the
      // job has lowered the count.
      done = [this, block]() { FinishMaskBlockSave(block); };
    }));
  } else {
    job();
    FinishMaskBlockSave(block);
  }
}

// The driver stays marked as saving while other blocks are on their way: with two saves queued,
// the first to finish leaves the flag set and the second clears it.
void ROIManager::FinishMaskBlockSave(std::uint32_t block) {
  Print(0, "Mask raster %d saved.", static_cast<int>(block));
  std::lock_guard<std::mutex> lock(m_saveMutex);
  if (m_octreeDriver != nullptr) m_octreeDriver->SetIsSavingMaskBlock(m_pendingMaskBlockSaves != 0);
}

// Gives the region as fractions of the bounding box, as SetRoiTransformOnRenderer does for the
// renderer. A hidden region, or a missing host or placement, gives the whole volume, 0 to 1.
ROIManager::aabbf ROIManager::GetNormalizedRoiForMarchingCubes() const {
  const aabbf whole(glm::vec3(0.0f), glm::vec3(1.0f));
  const VoxelHost* host = m_showRoi ? VoxelHost::Of(m_core) : nullptr;
  if (host == nullptr) return whole;
  const ITransformation* transformation =
      m_isAttached ? host->TransformationOf(host->OwnVoxelProject(true)) : host->MainTransformation();
  if (transformation == nullptr) return whole;
  const auto [lo, hi] = transformation->GetBoundingBox();
  const glm::vec3 lower = glm::min(m_roiMin, m_roiMax);
  const glm::vec3 upper = glm::max(m_roiMin, m_roiMax);
  return aabbf((lower - lo) / (hi - lo), (upper - lo) / (hi - lo));
}
