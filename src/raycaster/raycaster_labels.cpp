// The saved sites in the room: each one's label (its measurement text on a
// billboard hung at a movable point beside its box), and the export of all
// of them as a CSV table with a picture in which the labels show their site
// numbers. Frame thread, except the writing of the picture.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <system_error>

#include <glm/gtc/matrix_transform.hpp>

#include "capture/callbackcapturereceiver.h"
#include "capture/capturemanager.h"
#include "foundation/voxels/export/saveimage.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "interactiveobject/interactivepointdualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "misc/filenamepart.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationplayer.h"
#include "projectfileio/project.h"
#include "projectfileio/projectiotypes.h"
#include "projects/projectshost.h"
#include "projects/voxelproject/voxelproject.h"
#include "raycaster/raycaster.h"
#include "roommanager/roomcontenthost.h"
#include "roommanager/roomscenehost.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

using LabelPoint = InteractivePointDualTransformation;

// The same name must be used to add a label point to the scene and to remove it, so both calls
// take it from here.
constexpr const char* k_labelLayer = "Default";
constexpr float k_labelScale = 0.05f;
// In box coordinates, where the box runs from -1 to 1 on each axis, this lies level with the top
// face and 0.3 beyond the corner (1, 1, 1) in x and z. The distance in the project therefore grows
// with the box.
const glm::vec4 k_labelAnchor(1.3f, 1.0f, 1.3f, 1.0f);
const glm::ivec4 k_white(255, 255, 255, 255);
const glm::ivec4 k_leaderEnd(55, 55, 55, 55);
constexpr int k_exportPictureSide = 1024;
constexpr int k_noticeMilliseconds = 2000;

VoxelProject* CurrentProject(const Core* core) {
  ProjectsHost* projects = ProjectsHost::Of(core);
  return projects != nullptr ? projects->CurrentProject() : nullptr;
}

const ITransformation* Placement(const Core* core) {
  VoxelProject* project = CurrentProject(core);
  return project != nullptr ? project->GetTransformation() : nullptr;
}

// Writes six decimals, so 0.5 becomes 0.500000. A huge value is cut at 63 characters instead of
// overrunning the buffer.
std::string Fixed(double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%f", value);
  return text;
}

// A site's measurement or number as a white-on-black texture of the size
// the text engine measures; nothing without a text engine or a factory (no
// context).
void RenderText(const Core* core, const std::string& text, const char* styleName, glm::ivec2& size,
                std::shared_ptr<VF::Texture>& texture) {
  RoomSceneHost* scene = RoomSceneHost::Of(core);
  LabelTextureFactory* factory = scene != nullptr ? scene->LabelTextures() : nullptr;
  TextEngine& engine = TextEngine::GetInstance();
  // On this return size and texture keep what the caller passed in, so the label is still stored,
  // with an empty texture pointer.
  if (factory == nullptr || !engine.IsInitialised()) return;
  const int style = engine.GetFontStyle(styleName);
  // Measured first, because the factory needs the size and the caller keeps it for the billboard.
  size = engine.MeasureText(text, k_white, style);
  texture = factory->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), style, size, false);
}

// A CSV field as RFC 4180 writes it: quoted when it holds a separator, a
// quote or a line break.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    // A quote inside the field is doubled, so 5" pad becomes "5"" pad".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

void Notify(const Core* core, const std::string& text) {
  RoomContentHost* content = RoomContentHost::Of(core);
  // Without room content or a HUD the notice is dropped, which is why ExportCSV also prints its
  // failures to the log.
  if (HUD* hud = content != nullptr ? content->Hud() : nullptr) hud->DisplayText(text, k_noticeMilliseconds, 1);
}

}  // namespace

// An empty unit turns the units of basis weight and capacity into unknown ones, while the
// thickness line ends after its number and a space. The superscript two is UTF-8 here, unlike the
// single byte that CsvText writes.
std::string RayCaster::LabelText(const SavedSite& site, const Figures& figures, const std::string& unit) {
  const bool known = !unit.empty();
  const std::string areaUnit = known ? "g/m\xc2\xb2" : "g/unknown unit\xc2\xb2";
  const std::string capacityUnit = known ? "cc/g" : "unknown unit/g";
  return "Average Thickness: " + Fixed(site.averageThickness) + " " + unit + "\n" +
         "Basis Weight: " + Fixed(figures.basisWeight) + " " + areaUnit + "\n" +
         "Average Porosity: " + Fixed(site.porosity) + "\n" +
         "Volumetric Density: " + Fixed(figures.density) + " g/cc\n" +
         "Capacity: " + Fixed(figures.capacity) + " " + capacityUnit;
}

// Builds the label of the measurement the caster still holds and appends it to m_labels.
// UpdatePreview and UpdateFollowing call this after SaveSite and before Reset, because the site is
// read again through CurrentSite and not from the saved entry.
void RayCaster::UpdateMeasurementLabels(const glm::mat4& transform) {
  SiteLabel label;
  ProjectIO::Project file = CurrentProjectFile();
  const bool open = file.GetStatus() != ProjectIO::PS_INVALID;
  const SavedSite site = CurrentSite();
  // Without a valid project file the figures come from a default Calibration and the unit stays
  // empty, which LabelText shows as unknown.
  const Figures figures = open ? DeriveAndCalibrate(site, file) : Derive(site, Calibration());
  const std::string unit = open ? ReadCalibration(file).unit : std::string();

  TextEngine& engine = TextEngine::GetInstance();
  // The text engine is one shared instance, so its resolution is set for these two textures and
  // then put back. A return added between the two SetDPI calls would leave 96 in force for other
  // text.
  const glm::ivec2 dpi = engine.GetDPI();
  engine.SetDPI(96, 96);
  RenderText(m_core, LabelText(site, figures, unit), "Small", label.textSize, label.textTexture);
  // The label is appended only at the end of this method, so the first one shows 1. CsvText writes
  // id + 1, and the picture matches the table as long as labels and sites are added and cleared
  // together.
  RenderText(m_core, std::to_string(m_labels.size() + 1), "Medium", label.numberSize, label.numberTexture);
  engine.SetDPI(dpi.x, dpi.y);
  label.transform = transform;

  SessionHost* session = SessionHost::Of(m_core);
  const MultiplayerClient* client = session != nullptr ? session->Client() : nullptr;
  const NarrationPlayer* narration = session != nullptr ? session->Narration() : nullptr;
  const bool inRoom = client != nullptr && client->IsActiveState();
  const bool playing = narration != nullptr && narration->GetState() == NarrationPlayer::k_playing;
  RoomSceneHost* sceneHost = RoomSceneHost::Of(m_core);
  ObjectScene* scene = sceneHost != nullptr ? sceneHost->Objects() : nullptr;
  // In an active multiplayer room or during narration playback no movable point is made. The label
  // then has no labelObject, and DrawLabels hangs its billboard at the fixed anchor.
  if (!inRoom && !playing && scene != nullptr) {
    const glm::vec3 project(transform * k_labelAnchor);
    const ITransformation* placement = Placement(m_core);
    const glm::mat4 model = placement != nullptr ? placement->GetModelMatrix() : glm::mat4(1.0f);
    auto point = std::make_shared<LabelPoint>(static_cast<int>(m_labels.size()));
    // The point carries two positions, the first in the room and the second in the project.
    // DrawLabels draws from the second, and recomputes the first from it when the room matrix
    // changes.
    point->SetPositionRotation(glm::vec3(model * glm::vec4(project, 1.0f)), glm::mat4(1.0f));
    point->SetSecondTransform(project, glm::mat4(1.0f));
    point->SetScale(k_labelScale);
    point->SetVisible(true);
    // The point lives in the scene, which may outlive the caster: the
    // callback holds neither.
    const std::weak_ptr<LabelPoint> weak = point;
    Core* core = m_core;
    point->SetOnTransformChanged([weak, core]() {
      const std::shared_ptr<LabelPoint> moved = weak.lock();
      if (moved == nullptr) return;
      // Looked up on each call, because the current project may have changed since the label was
      // made. The inverse model matrix turns the point's new room position back into the project
      // position used for drawing.
      const ITransformation* now = Placement(core);
      const glm::mat4 inverse = now != nullptr ? now->GetInverseModelMatrix() : glm::mat4(1.0f);
      moved->SetSecondTransform(glm::vec3(inverse * glm::vec4(moved->GetPosition(), 1.0f)), glm::mat4(1.0f));
    });
    scene->AddObject(point, k_labelLayer);
    label.labelObject = point;
    // Finds the scene at the time of the call and does nothing if it is gone.
    m_removeLabelObject = [core](const std::shared_ptr<InteractiveObject>& object) {
      RoomSceneHost* host = RoomSceneHost::Of(core);
      ObjectScene* objects = host != nullptr ? host->Objects() : nullptr;
      if (objects != nullptr) objects->RemoveObject(object, k_labelLayer);
    };
  }
  m_labels.push_back(std::move(label));
}

void RayCaster::DrawLabels(GeometryRenderer& renderer) {
  const ITransformation* placement = Placement(m_core);
  if (placement == nullptr) return;
  const glm::mat4 room = placement->GetModelMatrix();
  // The points are moved only when the project's placement in the room has changed. Their project
  // positions stay fixed, so the labels keep their places beside the boxes.
  if (room != m_lastRoomMatrix) {
    for (const SiteLabel& label : m_labels) {
      auto* point = dynamic_cast<LabelPoint*>(label.labelObject.get());
      if (point == nullptr) continue;
      point->SetPositionRotation(glm::vec3(room * glm::vec4(point->GetSecondPosition(), 1.0f)), glm::mat4(1.0f));
    }
    m_lastRoomMatrix = room;
  }
  const float reference = placement->GetReferenceScale();
  // The size follows the project's scale relative to its reference: scale 2 with reference 0.5
  // gives 0.004. A zero reference would divide by zero, so the factor is then 1.
  const float size = 0.001f * (reference != 0.0f ? placement->GetScale() / reference : 1.0f);
  // Read once, because the task that writes the picture may clear the flag while this frame is
  // being drawn. All labels of a frame thus show the same kind of texture.
  const bool numbers = m_exportRequested->load();
  for (const SiteLabel& label : m_labels) {
    glm::vec3 billboard;
    if (const auto* point = dynamic_cast<const LabelPoint*>(label.labelObject.get())) {
      // The leader line starts at the box corner (1, 1, 1) and ends at the movable point. Labels
      // at the fixed anchor get none.
      renderer.AddVertex(glm::vec3(label.transform * glm::vec4(1.0f)), size, k_white);
      renderer.AddVertex(point->GetSecondPosition(), size, k_leaderEnd);
      renderer.EndLines();
      billboard = point->GetSecondPosition();
    } else {
      billboard = glm::vec3(label.transform * k_labelAnchor);
    }
    renderer.AddVertex(billboard, size, k_white);
    if (numbers)
      renderer.SetBillboardTexture(label.numberTexture, label.numberSize, label.numberSize / 2);
    else
      renderer.SetBillboardTexture(label.textTexture, label.textSize, label.textSize / 2);
    renderer.EndBillboards();
  }
}

std::string RayCaster::CsvText(const std::string& projectName, const std::map<int, SavedSite>& sites,
                               const Calibration& calibration) {
  std::ostringstream out;
  // A locale with a decimal comma would write 1.5 as 1,5 and so split one value into two columns.
  out.imbue(std::locale::classic());
  if (!calibration.unit.empty()) {
    std::string unit = calibration.unit;
    // The header's superscript two is the single byte b2, so the UTF-8 micro sign is replaced by
    // the single byte b5 to match. Other units are written as they are.
    if (unit == "\xce\xbcm") unit = "\xb5m";
    out << "Filename, Site Number, Basis Weight (g/m\xb2), Average Thickness (" << unit
        << "), Average Porosity, Volumetric Density (g/cc), Capacity (cc/g), , Average Gray Level, Site Gray Level "
           "Sum, Cross-Sectional Area (m\xb2), Site Gray Level / Cross-Sectional Area, Sample Weight (g), Sample "
           "Gray Level Sum\n";
  } else {
    out << "Filename, Site Number, Basis Weight (g/unknown unit), Average Thickness (unknown Unit), Average "
           "Porosity, Volumetric Density (g/unknown unit), Capacity (unknown unit/g), , Average Gray Level, Gray "
           "Level Sum, Cross-Sectional Area (unknown Unit),Site Gray Level / Cross-Sectional Area, Sample Weight "
           "(g), Sample Gray Level Sum\n";
  }
  const std::string name = CsvField(projectName);
  // Written as an integer, because the stream's default of six significant digits would turn
  // 12345678.0 into 1.23457e+07. The fraction is dropped, and a negative or NaN total becomes 0
  // before the cast, which would be undefined for it.
  const auto total =
      static_cast<unsigned long long>(calibration.totalGrayLevel > 0.0 ? calibration.totalGrayLevel : 0.0);
  // The map gives the rows in ascending id order. Each row must keep the header's 14 columns,
  // including the blank one after the capacity.
  for (const auto& [id, site] : sites) {
    const Figures f = Derive(site, calibration);
    out << name << ", " << id + 1 << ", " << f.basisWeight << ", " << site.averageThickness << ", " << site.porosity
        << ", " << f.density << ", " << f.capacity << ", , " << site.averageGrayLevel << ", " << site.siteGrayLevelSum
        << ", " << site.crossSectionalArea << ", " << site.siteGrayLevelSum / site.crossSectionalArea << ", "
        << f.sampleWeight << ", " << total << "\n";
  }
  return out.str();
}

// Writes the table during this call, while the picture arrives later through the capture callback.
// The capture is requested first, so a failure to write the table does not cancel the picture.
void RayCaster::ExportCSV() {
  // One file and one picture per request: the flag stays set (the labels
  // show their numbers) until the picture is written, which may take
  // several frames.
  if (m_exportWritten) return;
  m_exportWritten = true;
  VoxelProject* project = CurrentProject(m_core);
  const std::string projectName = project != nullptr ? project->GetProjectName() : std::string();
  // The table and its picture share this base, so they can be matched, and the time in it tells
  // exports apart.
  const std::string base = "RayCaster/" + FileNamePart(projectName) + VF::FileSystem::GenDateTimeSecStr();

  RoomContentHost* content = RoomContentHost::Of(m_core);
  CaptureManager* capture = content != nullptr ? content->Capture() : nullptr;
  // The task holds the flag itself and not the caster, so it can still clear it after the caster
  // is gone.
  const std::shared_ptr<std::atomic<bool>> requested = m_exportRequested;
  if (capture != nullptr) {
    // Tells a receiver released after its frame from one dropped without any.
    // AbandonUncapturedExport ends the export only in the second case.
    const auto captured = std::make_shared<bool>(false);
    auto receiver = std::make_shared<CallbackCaptureReceiver>(
        glm::ivec2(k_exportPictureSide), false, [capture, requested, base, captured](const Raster& frame) {
          *captured = true;
          // One frame is enough, so the callback switches the capture off again.
          capture->SetIsThumbnailCapture(false);
          // The raster is copied into the task, because the callback has the frame only by
          // reference and the task may run after it returns.
          TaskManager::GetInstance()->AddTaskFront(new Task([raster = frame, requested, base]() {
            WritePngFile(Resize(raster, glm::ivec2(k_exportPictureSide)), base + ".png",
                         static_cast<int>(VF::Location::Documents), true);
            // Cleared only once the writing is over. DrawLabels then returns to the measurement
            // texts, and Update resets m_exportWritten so that a new request can start.
            requested->store(false);
          }));
        });
    // Set before the move below empties the local pointer. The member does not keep the receiver
    // alive, so its expiry shows that the capture has let go of it.
    m_exportReceiver = receiver;
    m_exportCaptured = captured;
    capture->SetReciever(std::move(receiver));
    capture->SetIsThumbnailCapture(true);
  } else {
    // Nothing will ever capture: the labels go back to their texts.
    requested->store(false);
  }

  ProjectIO::Project file = CurrentProjectFile();
  const Calibration calibration = file.GetStatus() != ProjectIO::PS_INVALID ? ReadCalibration(file) : Calibration();
  const VF::Path path = VF::FileSystem::GetAbsolutePath(VF::Path(base + ".csv"), VF::Location::Documents);
  std::error_code folderError;
  // A failure here does not end the export by itself. Opening the file decides, and the folder's
  // error is used as the reason if that fails too.
  std::filesystem::create_directories(path.parent_path(), folderError);
  // Binary mode keeps the line ends as written on every platform.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Saved at once, because later library calls may change errno.
  const int openError = errno;
  if (!out) {
    const std::string reason = folderError ? folderError.message() : std::strerror(openError);
    Print(1, "Ray caster sites not exported: %s: %s\n", path.string().c_str(), reason.c_str());
    Notify(m_core, "CSV not exported: " + path.string() + ": " + reason);
    return;
  }
  out << CsvText(projectName, m_savedSites, calibration);
  out.close();
  // Buffered text may reach the disk only on closing, so a full disk can show here first.
  if (!out) {
    const std::string reason = std::strerror(errno);
    Print(1, "Ray caster sites not exported: %s: %s\n", path.string().c_str(), reason.c_str());
    Notify(m_core, "CSV not exported: " + path.string() + ": " + reason);
    return;
  }
  Notify(m_core, "Exported CSV");
}
