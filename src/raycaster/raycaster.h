#pragma once
// Ray-cast measurements of a porous sheet at sites the user picks: a box
// (the caster) through which the volume pass casts a square grid of
// parallel rays, the surfaces found from the rays' intensity profiles, and
// the sample's thickness, porosity and gray-level sums read from the
// voxels inside the box. Caster space is the cube [-1, 1]^3, rays run from
// y = +1 down to y = -1; m_transform maps it into project space (physical
// units, origin at the volume's centre). Everything runs on the frame
// thread; the caster reaches its project and the room only through the
// voxel host of its Core.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "misc/changestamp.h"
#include "misc/vfexport.h"

class CaptureReciever;
class Core;
class GeometryRenderer;
class InteractiveObject;
class Raster;
class UserGeometrySync;
namespace ProjectIO {
class Project;
}
namespace VF {
class Texture;
}

class VOXMIRA_API RayCaster {
 public:
  // One measurement kept under its site id.
  struct SavedSite {
    float averageThickness = 0.0f;
    float averageGrayLevel = 0.0f;
    float porosity = 0.0f;
    double siteGrayLevelSum = 0.0;
    float crossSectionalArea = 0.0f;
    double bandVoxelCount = 0.0;
    double solidGrayLevelSum = 0.0;
    glm::mat4 transform{1.0f};
  };
  // A saved site's label: its measurement text and its number as white on
  // black textures, the caster transform it was measured at, and the
  // movable point it hangs at (none while following a room or a
  // narration).
  struct SiteLabel {
    glm::ivec2 textSize{0};
    std::shared_ptr<VF::Texture> textTexture;
    glm::ivec2 numberSize{0};
    std::shared_ptr<VF::Texture> numberTexture;
    glm::mat4 transform{1.0f};
    std::shared_ptr<InteractiveObject> labelObject;
  };

  // The project's calibration that turns a site's sums into figures.
  struct Calibration {
    std::string unit;
    glm::vec3 voxelSize{1.0f};
    glm::ivec3 dimensions{0};
    float sampleWeight = 0.0f;
    double totalGrayLevel = 0.0;
    bool useRatio = false;
    float ratio = 0.0f;
  };
  // What a site's sums mean for the sheet.
  struct Figures {
    double sampleWeight = 0.0;    // W', grams
    double bandMass = 0.0;        // Mb, grams
    double basisWeight = 0.0;     // g/m^2
    double density = 0.0;         // g/cc
    double capacity = 0.0;        // cc/g
    double calibratedRatio = 0.0; // the ratio the band's mass implies
  };

  explicit RayCaster(Core* core);
  ~RayCaster();
  RayCaster(const RayCaster&) = delete;
  RayCaster& operator=(const RayCaster&) = delete;

  // The per-frame step on the frame thread: the preview, the immediate
  // save, the export, following the shared state, the launch cast, and the
  // saved sites' boxes and labels.
  void Update(float dt);
  // The caster placed by `transform` drawn in the room with the Core's
  // renderer; with no sync object the drawing is not shared.
  void DrawCaster(const glm::mat4& transform, UserGeometrySync* sync);
  // The twelve edges of box · [-1, 1]^3, corners coloured as an RGB cube.
  static void DrawBox(GeometryRenderer& renderer, UserGeometrySync& sync, const glm::mat4& box, float size);
  // The last measurement's rays in project space, into the current
  // project's front renderer.
  void DrawRays();
  // Where the launch cast places the box: a square across the top face of
  // the current project's volume, the rays running down its z axis.
  glm::mat4 LaunchTransform() const;
  // The label of the measurement just saved at `transform`.
  void UpdateMeasurementLabels(const glm::mat4& transform);
  void DrawLabels(GeometryRenderer& renderer);
  // A label's measurement text: "%f" numbers, the units of `unit` (UTF-8).
  static std::string LabelText(const SavedSite& site, const Figures& figures, const std::string& unit);
  // The export's CSV text (Latin-1): the header for `calibration`'s unit,
  // one row per site in id order, numbers as a stream writes them.
  static std::string CsvText(const std::string& projectName, const std::map<int, SavedSite>& sites,
                             const Calibration& calibration);
  // Takes the label objects out of the object scene and drops the labels.
  void ClearLabels();
  const std::vector<SiteLabel>& GetLabels() const { return m_labels; }
  // The CSV of the saved sites and the request of the numbered picture;
  // once per request (the flag stays set until the picture is written).
  void ExportCSV();
  // The most passes the synchronous cast of a follower makes before it
  // gives up on a cast that does not complete.
  static constexpr int k_maxSynchronousPasses = 1000;
  Core* GetCore() const { return m_core; }

  glm::mat4 GetTransform() const { return m_transform; }
  // A transform with a non-finite element is refused with a warning; the
  // previous one stays.
  void SetTransform(const glm::mat4& transform);
  glm::vec2 GetGridSize() const { return m_gridSize; }
  // Sides are whole rays in [1, GetMaxGridSize() + 24], the volume pass's
  // enlarged grid included.
  void SetGridSize(const glm::vec2& size);
  float GetMaxGridSize() const { return 256.0f; }
  void SetCropPending(bool pending, const glm::mat4& uncropped);
  bool IsResultsReady() const { return m_resultsReady; }
  bool IsMeasurementPending() const { return m_measurementPending; }
  void SetMeasurementPending(bool pending) { m_measurementPending = pending; }
  bool IsExportRequested() const { return m_exportRequested->load(); }
  // Frame thread. A new request writes its CSV once.
  void SetExportRequested(bool requested) {
    if (!requested || !m_exportRequested->load()) m_exportWritten = false;
    m_exportRequested->store(requested);
  }
  bool GetShowRays() const { return m_showRays; }
  void SetShowRays(bool show) { m_showRays = show; }
  bool GetSkipPreview() const { return m_skipPreview; }
  void SetSkipPreview(bool skip) { m_skipPreview = skip; }
  std::pair<float, float> GetDistanceThresholds() const { return {m_thresholdStart, m_thresholdEnd}; }
  void SetDistanceThresholds(float start, float end);
  std::vector<glm::vec4> GetHistogram() const { return m_histogram; }
  glm::vec3 GetBoxExtents() const;
  std::array<std::uint8_t, 2> GetMenuDirtyFlags() const { return m_menuDirty; }
  void SetMenuDirtyFlags(const std::array<std::uint8_t, 2>& flags) { m_menuDirty = flags; }
  void SetRayColorMapMode(int mode) {
    m_rayColorMapMode = mode;
    m_rayColorMapStamp = NextChangeStamp();
  }
  int GetRayColorMapMode() const { return m_rayColorMapMode; }
  // The RGBA slices the volume pass may show instead of its palette; null
  // detaches them. Slices changed in place are handed in again, so that the
  // stamp below moves.
  void SetRayColorMap(std::shared_ptr<Raster> map) {
    m_rayColorMap = std::move(map);
    m_rayColorMapStamp = NextChangeStamp();
  }
  // Changes whenever the map or the shown slice does: what UploadRayColorMap
  // puts on the colour-map unit is the same for one stamp.
  std::uint64_t GetRayColorMapStamp() const { return m_rayColorMapStamp; }
  bool IsRayColorMapActive() const;
  // Needs the frame thread's context; makes the texture at the first call.
  void UploadRayColorMap();
  unsigned GetRayColorMapTexture() const { return m_rayColorMapTexture; }

  // About 0.8 rays per voxel of `voxelSize` across the box's x axis.
  void SetGridFromVoxelSize(const glm::vec3& voxelSize);
  // Intensity sums, second values and sample counts, one vector per ray
  // (grid order, row by row) with one value per step. Lists that differ in
  // shape or whose ray count is not a square are refused with a warning.
  void IngestRayResults(const std::vector<std::vector<float>>& sums, const std::vector<std::vector<float>>& second,
                        const std::vector<std::vector<float>>& counts);
  void DetectSurfaces();
  void Measure();
  void SaveSite();
  void Reset();
  void DeleteSavedSites();

  // The results of the last measurement.
  float GetAverageThickness() const { return m_averageThickness; }
  double GetAverageGrayLevel() const { return m_averageGrayLevel; }
  double GetSolidGrayLevelSum() const { return m_solidGrayLevelSum; }
  double GetBandVoxelCount() const { return m_bandVoxelCount; }
  float GetPorosity() const { return m_porosity; }
  double GetSiteGrayLevelSum() const { return m_siteGrayLevelSum; }
  float GetCrossSectionalArea() const { return m_crossSectionalArea; }
  int GetMissedRayCount() const { return m_missedRayCount; }
  bool AreThresholdsChanged() const { return m_thresholdsChanged; }
  bool IsCropPending() const { return m_cropPending; }
  glm::mat4 GetUncroppedTransform() const { return m_uncroppedTransform; }
  glm::vec3 GetAverageNormal() const { return m_averageNormal; }
  int GetStepCount() const { return m_stepCount; }
  // The level the last measurement read its block at (0 = full resolution).
  int GetLastBlockLevel() const { return m_lastBlockLevel; }
  const std::vector<float>& GetMeanProfile() const { return m_meanProfile; }
  const std::vector<std::vector<float>>& GetRayProfiles() const { return m_rayProfiles; }
  const std::vector<std::vector<float>>& GetRaySampleCounts() const { return m_raySampleCounts; }
  const std::vector<std::vector<float>>& GetRaySecondValues() const { return m_raySecondValues; }
  const std::vector<glm::vec3>& GetRayDepths() const { return m_rayDepths; }
  const std::vector<glm::vec2>& GetRayPositions() const { return m_rayPositions; }
  const std::map<int, SavedSite>& GetSavedSites() const { return m_savedSites; }
  // The site under `id`; a missing id gets a default record.
  SavedSite& GetSavedSite(int id) { return m_savedSites[id]; }
  int GetNextSiteId() const { return m_nextSiteId; }
  // The current results as a site record.
  SavedSite CurrentSite() const;

  // The project's calibration values.
  static Calibration ReadCalibration(ProjectIO::Project& project);
  // Basis weight, density and capacity of `site` under `calibration`.
  static Figures Derive(const SavedSite& site, const Calibration& calibration);
  // Derive, and when the project does not use the ratio, the ratio the
  // band implies stored into it.
  static Figures DeriveAndCalibrate(const SavedSite& site, ProjectIO::Project& project);
  // The area factor of a voxel unit (to square metres) and the volume and
  // thickness factors (to cc and to micrometres).
  static double AreaFactor(const std::string& unit);
  static double VolumeFactor(const std::string& unit);
  static double ThicknessFactor(const std::string& unit);

 private:
  // Test access to the current results (tests/support/raycasterprobe.h).
  friend class RayCasterProbe;
  // The project file of the room's current project; empty without one.
  ProjectIO::Project CurrentProjectFile() const;
  void PublishTransform(const glm::mat4& transform);
  // The frame step's parts, in their order.
  void UpdatePreview();
  void AbandonUncapturedExport();
  void UpdateFollowing();
  void SynchronousCast();
  bool IsFollowing() const;

  Core* m_core;
  std::array<std::uint8_t, 2> m_menuDirty{0, 0};
  float m_thresholdStart = 0.0f;
  float m_thresholdEnd = 1.0f;
  std::vector<glm::vec4> m_histogram;
  std::vector<float> m_meanProfile;
  std::vector<std::vector<float>> m_rayProfiles;
  std::vector<std::vector<float>> m_raySampleCounts;
  std::vector<std::vector<float>> m_raySecondValues;
  std::vector<glm::vec3> m_rayDepths;
  std::vector<glm::vec2> m_rayPositions;
  std::shared_ptr<Raster> m_rayColorMap;
  bool m_measurementPending = false;
  // Set on the frame thread, cleared by the worker that writes the picture,
  // which holds its own reference: the caster may be gone by then.
  std::shared_ptr<std::atomic<bool>> m_exportRequested = std::make_shared<std::atomic<bool>>(false);
  // The CSV of the running export request is written.
  bool m_exportWritten = false;
  // The export's picture request, and whether its frame arrived: a request
  // the capture let go of unanswered will never clear the flag by itself.
  std::weak_ptr<CaptureReciever> m_exportReceiver;
  std::shared_ptr<bool> m_exportCaptured;
  bool m_showRays = true;
  float m_averageThickness = 0.0f;
  double m_averageGrayLevel = 0.0;
  double m_solidGrayLevelSum = 0.0;
  double m_bandVoxelCount = 0.0;
  float m_porosity = 0.0f;
  double m_siteGrayLevelSum = 0.0;
  float m_crossSectionalArea = 0.0f;
  std::int32_t m_missedRayCount = 0;
  bool m_resultsReady = false;
  bool m_thresholdsChanged = false;
  bool m_launchCastDone = false;
  bool m_skipPreview = true;
  bool m_cropPending = false;
  glm::mat4 m_uncroppedTransform{1.0f};
  glm::vec3 m_averageNormal{0.0f};
  glm::mat4 m_transform{0.0f};
  glm::mat4 m_lastRoomMatrix{1.0f};
  glm::vec2 m_gridSize{3.0f, 3.0f};
  std::int32_t m_stepCount = 256;
  unsigned m_rayColorMapTexture = 0;
  std::int32_t m_rayColorMapMode = 0;
  std::uint64_t m_rayColorMapStamp = NextChangeStamp();
  std::map<int, SavedSite> m_savedSites;
  std::vector<SiteLabel> m_labels;
  // Takes a label object out of the scene; set by whoever put it there.
  std::function<void(const std::shared_ptr<InteractiveObject>&)> m_removeLabelObject;
  std::int32_t m_nextSiteId = 0;
  int m_lastBlockLevel = 0;
};
