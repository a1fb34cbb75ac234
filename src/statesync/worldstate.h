#pragma once
// The shared world state as far as the shell asks of it today: the items of
// the current record that the frame update reads, as plain fields that the
// session (tests, until the network code exists) writes, and the
// received-update flag. Reset writes the default content: no projects, the
// "nothing shared" markers for the transforms, empty user slots.
#include <array>
#include <cstdint>
#include <string>

#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/voxels/raster/raster.h"

#include "misc/coretrace.h"
#include "statesync/statebuffer.h"
#include "vfframework/vffilesystem/filehandle.h"

namespace StateSync {

class WorldState {
 public:
  static constexpr int k_userSlots = 32;

  WorldState() { ShellTrace::Add("WorldState"); }
  ~WorldState() { ShellTrace::Add("~WorldState"); }
  WorldState(const WorldState&) = delete;
  WorldState& operator=(const WorldState&) = delete;

  void Reset() {
    ShellTrace::Add("WorldState::Reset");
    record = Record();
    m_stateBuffer = StateBuffer();
    m_supplementalImageName.clear();
    m_supplementalImage = VF::FileHandle();
    updated = false;
  }

  // The items of the current record that the shell reads.
  struct Record {
    std::string openedProject;
    std::string attachedProject;
    // Identity with element [3][3] 1.2: the main project's transform was
    // never shared.
    glm::mat4 projectTransformation = MainProjectMarker();
    glm::mat4 attachedProjectTransformation = glm::mat4(0.0f);
    glm::mat4 meshTransformation = glm::mat4(0.0f);
    glm::mat4 attachedMeshTransformation = glm::mat4(0.0f);
    std::array<glm::mat4, k_userSlots> headTransform{};
    std::array<std::string, k_userSlots> userNames;
    std::array<std::string, k_userSlots> userAffiliations;
    std::array<std::uint32_t, k_userSlots> userColors{};  // 0xAARRGGBB
    std::array<std::uint8_t, k_userSlots> hardwareType{};
    std::array<std::uint8_t, k_userSlots> userEmotions{};
    std::array<bool, k_userSlots> inactiveUsers{};  // lagging behind the session
    std::uint32_t areMenusOpen = 0;                 // bit u for slot u
    std::uint32_t mutedUsers = 0;                   // bit u for slot u
    std::int32_t presentingUser = 0;
    glm::vec3 narrationViewerPosition{0.0f};
    glm::vec3 narrationViewerLookDirection{0.0f};
    // The play flag, playback-rate index and time point of the main and of
    // the attached project.
    bool isMoviePlaying = false;
    std::uint8_t frameHzIndex = 0;
    std::uint32_t timepointId = 0;
    bool isAttachedMoviePlaying = false;
    std::uint8_t attachedFrameHzIndex = 0;
    std::uint32_t attachedTimepointId = 0;
    std::uint16_t narrationMenuState = 0;
    glm::mat4 droneCameraTransform = glm::mat4(1.0f);
    bool isMirrorModeEnabled = false;
    // The scatter plot shown (an MVD::DataSource), whether surfaces follow
    // the cut planes, and that project settings wait to be applied.
    std::int32_t mvdSource = 0;
    bool isCutMesh = false;
    bool areProjectSettingsPending = false;
    bool isPassthroughModeEnabled = false;
    // The room as the session shows it. The sky box value packs the index
    // and, as index XOR 8, the keep-floor-and-display flag.
    bool isRoomOn = true;
    std::int32_t skyboxID = 0;
    float roomBrightness = 1.0f;
    bool useAutoBrightness = true;
    std::uint8_t furnitureSettingID = 0;
    std::uint8_t chairCount = 0;

    // The menus' global items. Those above keep their names: areMenusOpen is
    // the menus-open mask, narrationMenuState the narrating user's menu
    // value, isMirrorModeEnabled IsMirrorModeEnabled, furnitureSettingID
    // ConferenceTableID, chairCount ChairCount, skyboxID SkyboxID, isRoomOn
    // IsRoomOn, roomBrightness RoomBrightnessValue and useAutoBrightness
    // AutoBrightness.
    std::uint32_t narratorMenuPanelMask = 0;
    glm::mat4 narrationMenuTransform = glm::mat4(1.0f);
    float meshCutDistance = 0.0f;
    // The format number of the session's state, which the narrator's view
    // compares with 24.
    std::int32_t format = 0;
    // Per user slot: the controllers, which hands have their radial menu
    // open (bit 0 the left's, bit 1 the right's) and each hand's selected
    // section (x left, y right; -1 none).
    // The identity while the user has sent no hands.
    std::array<glm::mat4, k_userSlots> leftControllerTransform = Identities();
    std::array<glm::mat4, k_userSlots> rightControllerTransform = Identities();
    std::array<std::uint8_t, k_userSlots> openRadialMenus{};
    std::array<glm::ivec2, k_userSlots> selectedRadialSections = NoSelectedSections();
    // Text lists 4 and 5: each user's left- and right-hand tool names.
    std::array<std::string, k_userSlots> leftToolNames;
    std::array<std::string, k_userSlots> rightToolNames;
    // Each user's cut-plane blade turn, which peers draw the user's blades
    // with, and whether the room is in seated mode (hands are then shared
    // relative to the seating centre).
    std::array<float, k_userSlots> cutplaneAngleOffset{};
    bool isSeatedMode = false;

    // A project's render settings as the session shares them; -1 and empty
    // mark an item nobody set. The Attached forms are the attached
    // project's; cut planes, the palette index and the transfer function
    // are common to both.
    std::array<glm::vec4, 10> cutplanes{};
    std::int32_t shaderRenderID = -1;
    std::int32_t attachedShaderRenderID = -1;
    std::int32_t shaderVariant = -1;
    std::int32_t attachedShaderVariant = -1;
    std::string shaderUniforms;
    std::string attachedShaderUniforms;
    glm::ivec4 colorMatrix{-1};
    glm::ivec4 attachedColorMatrix{-1};
    std::int32_t colorPalette = -1;
    std::string paletteHash;
    std::string attachedPaletteHash;
    Raster paletteRaster;
    Raster attachedPaletteRaster;
    // (position, RGB) and (position, opacity) points.
    std::vector<std::pair<float, glm::vec3>> transferFunctionColors;
    std::vector<std::pair<float, float>> transferFunctionOpacity;
    // The next unique id of the session's counting points.
    std::int32_t countingPointUniqueID = 0;
    // The hash text of the onion tracking series in section 25: up to 64
    // characters and a terminating zero, at its fixed place.
    std::array<char, 65> multiTrackingHash{};
  };
  Record record;
  // The session's global state is the record.
  Record& GetGlobalState() { return record; }
  const Record& GetGlobalState() const { return record; }

  static glm::mat4 MainProjectMarker() {
    glm::mat4 marker(1.0f);
    marker[3][3] = 1.2f;
    return marker;
  }

  static std::array<glm::mat4, k_userSlots> Identities() {
    std::array<glm::mat4, k_userSlots> matrices;
    matrices.fill(glm::mat4(1.0f));
    return matrices;
  }

  static std::array<glm::ivec2, k_userSlots> NoSelectedSections() {
    std::array<glm::ivec2, k_userSlots> sections;
    sections.fill(glm::ivec2(-1));
    return sections;
  }

  // The series hash as text: the characters before the first zero, at
  // most 64 even when a session sent 65 bytes without one.
  std::string GetMultiTrackingHash() const {
    const auto& bytes = record.multiTrackingHash;
    std::size_t length = 0;
    while (length + 1 < bytes.size() && bytes[length] != '\0') ++length;
    return std::string(bytes.data(), length);
  }
  // Keeps the first 64 characters of `hash` and zeros after them.
  void SetMultiTrackingHash(const std::string& hash) {
    record.multiTrackingHash.fill('\0');
    hash.copy(record.multiTrackingHash.data(), record.multiTrackingHash.size() - 1);
  }

  // Set when an update of the session arrives or a narration restores a
  // recorded state, once it has been applied; the application clears it at
  // the end of a frame. `updated` and the received-update flag are one.
  bool updated = false;
  bool GetReceivedUpdate() const { return updated; }
  void SetReceivedUpdate(bool received) { updated = received; }

  // The items of variable size (user texts, shared annotations).
  StateBuffer& GetStateBuffer() { return m_stateBuffer; }
  const StateBuffer& GetStateBuffer() const { return m_stateBuffer; }

  // The "SupplementalImage" item: the name of the file the room's display
  // shows and, where the session carries them, its bytes as an in-memory
  // file. New and reset: the empty name and a handle without a stream.
  const std::string& GetSupplementalImageName() const { return m_supplementalImageName; }
  const VF::FileHandle& GetSupplementalImage() const { return m_supplementalImage; }
  void SetSupplementalImage(const std::string& name, const VF::FileHandle& file) {
    m_supplementalImageName = name;
    m_supplementalImage = file;
  }

 private:
  StateBuffer m_stateBuffer;
  std::string m_supplementalImageName;
  VF::FileHandle m_supplementalImage;
};

}  // namespace StateSync
