// One frame of the application's update against a Python model written from
// the frame's steps: per condition (no project, a project, a connected or
// recording session, a capture, a narration, demo mode) the record of the
// calls the frame makes, the room display's lines byte for byte, the
// shared project selection and the exchange of project placements with
// the session. The managers are the recorded stand-ins of Core.
#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "datalibraries/volumelibrary.h"
#include "support/sharedsections.h"
#include "support/presentationmanagerprobe.h"
#include "support/volumelibrarysupport.h"
#include "geometryrenderer/geometryrenderer.h"
#include "core/core.h"
#include "misc/coretrace.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/multiplayerserver.h"
#include "multiplayer/packettype.h"
#include "multiplayer/udppacketheader.h"
#include "network/packet.h"
#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include "narration/narrationplayer.h"
#include "network/netlabsession.h"
#include "presentations/presentationmanager.h"
#include "foundation/meshset/meshset.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "screensaver/screensaver.h"
#include "menustates/menustatemachine.h"
#include "statesync/worldstate.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/idledevice.h"
#include "support/testfiles.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfcamerafreeflightcontroller.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrdevice.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/vxapplication.h"
#include "support/narrationplayerprobe.h"

namespace {

// The number of user slots. It matches the 32 bits of a client slot mask, so slot 31 is the last
// one a case can name, and Describe writes one entry per slot up to this bound.
constexpr int k_slots = 32;

// The local server binds UDP port 80 and the TCP ports after 27028: in the
// machine's own network a second run of this program beside it (another
// checkout's suite) found them taken and its server did not start. The
// program runs in a private network of its own, with no peers.
const bool k_netlab = NetlabTest::Register("", 240);

// An acknowledgement field whose count of set bits gives `loss` percent
// by the server's formula (3200 - 100 b) / 32, rounded down.
std::uint32_t LossBits(int loss) {
  // Each further set bit lowers the result by 3.125 before rounding, so only 33 values can be
  // reached. A loss of 3 is found at b = 31, where (3200 - 3100) / 32 = 3, and gives 0x7FFFFFFF; a
  // loss of 100 is found at b = 0 and gives no bits.
  for (int b = 0; b <= 32; ++b) {
    // All 32 bits need their own value, because shifting a 32-bit 1 by 32 is undefined in C++.
    if ((3200 - 100 * b) / 32 == loss) return b == 32 ? 0xFFFFFFFFu : (1u << b) - 1u;
  }
  // A loss that no bit count gives, such as 1 or 2, ends here with no bits set, which the formula
  // reads as 100 percent. Cases must therefore name a loss the formula can produce.
  return 0;
}

// A device that answers as configured and records its per-frame calls.
class TracedDevice : public TestSupport::IdleDevice {
 public:
  // Written between frames to change what the application reads through GetTrackingSpace. The
  // tests use 0 for standing, 1 for seated and 2 for raw; the start value 1 agrees with the last
  // origin that Restart sets.
  int origin = 1;
  std::uint8_t hardware = 5;

  void Update(float) override { ShellTrace::Add("IDevice::Update"); }
  void ProcessInput(VF::VR::IInputReceiver&) override { ShellTrace::Add("IDevice::ProcessInput"); }
  int GetTrackingSpace() override { return origin; }
  std::uint8_t GetHardwareType() override { return hardware; }
};

// A project whose frame step is recorded under its role.
class TracedProject : public VoxelProject {
 public:
  // The role, not the project's name, goes into the record, so a trace tells
  // "BaseProject::Update(main)" from "BaseProject::Update(attached)" whatever names the case uses.
  explicit TracedProject(std::string role) : m_role(std::move(role)) {}
  void Update(float) override { ShellTrace::Add("BaseProject::Update(" + m_role + ")"); }

 private:
  std::string m_role;
};

// Hex without separators: the model splits its list items at spaces.
std::string Hex(const std::string& text) {
  // Line breaks matter as much as spaces here: the shared name "\n" becomes 0a, where the raw
  // character would end its input line early. "Brain" becomes 427261696e and an empty string stays
  // empty.
  return TestSupport::LowerHex(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// Writes the elements column by column, as glm stores them, so a translation by (3, 2, 1) ends in
// "3,2,1,1". Nine significant digits are enough to read a float back to the same value, which the
// model needs to compare placements exactly.
std::string MatrixText(const glm::mat4& m) {
  std::ostringstream out;
  out.precision(9);
  for (int i = 0; i < 16; ++i) out << (i ? "," : "") << m[i / 4][i % 4];
  return out.str();
}

// One condition of a frame: what the session, the managers and the
// configuration say when the frame starts.
struct FrameCase {
  std::string what;
  // Handed to the client as it is. The cases use 2 for connected and 3 for recording a session.
  int state = 0;
  // A value of -1 means the user has no slot; Apply then writes no hardware type into the shared
  // state.
  int userId = -1;
  // The cases use 1 for a narration being recorded, 2 for one that plays and 3 for a paused one.
  int narration = 0;
  // Apply sets this on the player, but Describe does not write it, so the model cannot take it
  // into account. The test of the received flag sets it on the player directly instead of through
  // a case.
  bool restoring = false;
  bool capturing = false;
  bool shouldStart = false;
  bool demo = false;
  std::string videoMode = "Normal";
  bool highQuality = false;
  bool hasDevice = true;
  bool tcpWarning = false;
  bool headset = false;
  bool menuOpen = false;
  bool exhibit = false;
  int origin = 1;
  std::uint8_t deviceHardware = 5;
  std::uint8_t sharedHardware = 0;
  std::uint16_t narrationMenuState = 0;
  // Projects.
  std::optional<std::string> project;
  std::optional<std::string> attached;
  bool mainDirty = false;
  bool mainMeshDirty = false;
  bool attachedDirty = false;
  bool attachedMeshDirty = false;
  // An empty optional leaves the value that the shared state's Reset puts there, and Describe then
  // writes no line for it. That differs from sharing a zero matrix, which the exchange cases
  // expect to be refused.
  std::optional<glm::mat4> mainShared;
  std::optional<glm::mat4> mainMeshShared;
  std::optional<glm::mat4> attachedShared;
  std::optional<glm::mat4> attachedMeshShared;
  // Shared selection.
  bool received = false;
  // Empty and "\n" are different inputs: the selection cases use the empty name to have an open
  // project closed, and "\n" as the name shared when no project is open.
  std::string opened;
  std::string attachedSharedName;
  int presentationState = 0;
  std::vector<std::pair<std::string, std::string>> items;       // name, hash
  std::map<std::string, std::string> library;                   // name -> path
  std::map<std::string, std::string> byHash;                    // hash -> name
  // Server and users.
  bool serverRunning = false;
  std::string serverName;
  std::vector<MultiplayerServer::ClientInfo> clients;
  // Bit n stands for slot n, so 0b11 marks slots 0 and 1 as taken. The user's own slot has its bit
  // in here too in the connected cases.
  std::uint32_t slots = 0;
  std::map<int, std::string> names;
  std::map<int, std::string> affiliations;
  std::map<int, std::uint32_t> colors;
  std::map<int, glm::vec3> heads;
  bool mirror = false;
  bool passthrough = false;
  std::uint32_t ownColor = 0xFF112233u;
  std::string ownName = "Me";
};

// Runs frames of one real application and compares each with the Python model. Check puts a case
// into the managers with Apply, has Predict send the facts from Describe to the model, runs one
// Update and compares calls, labels, room text and placements. The cases of one test share the
// application, so whatever it remembers from one frame is input to the next and is tracked in the
// m_last fields.
class ApplicationUpdateTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
    // These settings belong to the process and not to the application, and Apply overwrites them
    // for every case. They are read before the first case runs so that TearDown can put them back
    // for the tests that follow.
    m_saved.demo = ConfigManager::GetBoolVariable("demoMode");
    m_saved.videoMode = ConfigManager::GetStringVariable("videoCaptureMode");
    m_saved.highQuality = ConfigManager::GetBoolVariable("useHighDataQuality");
    m_saved.avatarName = ConfigManager::GetStringVariable("avatarName");
    m_saved.avatarColor = ConfigManager::GetIntVariable("avatarColorARGB");
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    m_device = std::make_shared<TracedDevice>();
    Restart();
    ASSERT_NE(m_core, nullptr);
  }

  // The old application goes first and the pointer into it is cleared with it. If Init does not
  // return 0, m_core stays null, which the assertion at the end of SetUp turns into a failure
  // before a test body uses it.
  void Restart() {
    m_app.reset();
    m_core = nullptr;
    // The last tracking origin is static and outlives an application. It has to be set before the
    // new one is made, or a standing origin left by an earlier test would count as this
    // application's history.
    vxApplication::SetLastTrackingOrigin(1);
    m_app = std::make_unique<vxApplication>();
    m_app->SetDPI(72, 72);
    m_app->SetHasGlfw(true);
    if (m_app->Init() == 0) m_core = m_app->GetCore();
  }
  void TearDown() override {
    // The application is destroyed before the settings are restored and before the base class
    // tears down, so nothing of it is left running on either.
    m_app.reset();
    vxApplication::SetLastTrackingOrigin(1);
    ConfigManager::SetBoolVariable("demoMode", m_saved.demo);
    ConfigManager::SetStringVariable("videoCaptureMode", m_saved.videoMode);
    ConfigManager::SetBoolVariable("useHighDataQuality", m_saved.highQuality);
    ConfigManager::SetStringVariable("avatarName", m_saved.avatarName);
    ConfigManager::SetIntVariable("avatarColorARGB", m_saved.avatarColor);
    GlTest::TearDown();
  }

  // Puts the case into the managers, the session and the configuration.
  void Apply(const FrameCase& c) {
    // Every field is written for every case, defaults included, because the application and its
    // managers live on from case to case. A field added to FrameCase needs a line here and one in
    // Describe, or the frame and the model would start from different facts.
    ConfigManager::SetBoolVariable("demoMode", c.demo);
    ConfigManager::SetStringVariable("videoCaptureMode", c.videoMode);
    ConfigManager::SetBoolVariable("useHighDataQuality", c.highQuality);
    ConfigManager::SetStringVariable("avatarName", c.ownName);
    // The setting is stored as a signed integer, so a colour with a full alpha byte, such as
    // 0xFF112233, is kept as a negative number with the same bits.
    ConfigManager::SetIntVariable("avatarColorARGB", static_cast<int>(c.ownColor));

    MultiplayerClient* client = m_core->GetMultiplayerClient();
    client->SetState(c.state);
    client->SetUserId(c.userId);
    client->SetClientSlots(c.slots);
    client->SetShowTCPWarning(c.tcpWarning);
    NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), c.narration);
    m_core->GetNarrationPlayer()->SetIsRestoringState(c.restoring);
    KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), c.capturing);
    KeyFrameManagerProbe::SetShouldStartCapture(*m_core->GetKeyFrameManager(), c.shouldStart);
    m_core->GetMenuStateMachine()->SetIsMenuOpen(c.menuOpen, false);
    m_core->GetScreenSaver()->SetIsExhibitMode(c.exhibit);
    m_core->GetVRSelector()->SetState(c.headset ? 2 : 0);
    m_device->origin = c.origin;
    m_device->hardware = c.deviceHardware;
    // The fixture keeps its own reference to the device, so a case without one only takes it out
    // of the selector and the next case can put the same device back.
    m_core->GetVRSelector()->SetVR(c.hasDevice ? m_device : nullptr);

    StateSync::WorldState* shared = m_core->GetWorldState();
    // The reset comes before all the setters: what a case leaves out then stands at its reset
    // value and not at that of the case before.
    shared->Reset();
    shared->SetNarrationMenuState(c.narrationMenuState);
    shared->GetStateBuffer().Set(StateSync::StateBuffer::k_openedProjectSection, std::string(c.opened));
    shared->GetStateBuffer().Set(StateSync::StateBuffer::k_attachedProjectSection, std::string(c.attachedSharedName));
    if (c.mainShared) shared->SetProjectTransformation(*c.mainShared);
    if (c.mainMeshShared) shared->SetMeshTransformation(*c.mainMeshShared);
    if (c.attachedShared) shared->SetAttachedProjectTransformation(*c.attachedShared);
    if (c.attachedMeshShared) shared->SetAttachedMeshTransformation(*c.attachedMeshShared);
    shared->SetIsMirrorModeEnabled(c.mirror);
    shared->SetIsPassthroughModeEnabled(c.passthrough);
    for (const auto& [slot, name] : c.names)
      TestSupport::SetSlotText(*shared, StateSync::StateBuffer::k_userNamesSection, slot, name);
    for (const auto& [slot, text] : c.affiliations)
      TestSupport::SetSlotText(*shared, StateSync::StateBuffer::k_userAffiliationsSection, slot, text);
    for (const auto& [slot, argb] : c.colors) shared->SetUserColors(slot, argb);
    for (const auto& [slot, at] : c.heads) {
      shared->SetHeadTransform(slot, glm::translate(glm::mat4(1.0f), at));
    }
    // Keeps the user id -1, and any id past the last slot, from being used as a slot index.
    if (c.userId >= 0 && c.userId < k_slots) {
      shared->SetHardwareType(c.userId, c.sharedHardware);
    }
    // Set after the other writes to the shared state, so the case's value stands whatever those
    // writes do to the flag.
    shared->SetReceivedUpdate(c.received);

    PresentationManager* presentations = m_core->GetPresentationManager();
    PresentationManagerProbe::SetState(presentations, c.presentationState);
    // The list is emptied before the case's items are added; otherwise the projects of earlier
    // cases would pile up and could still be matched by name.
    PresentationManagerProbe::Presentation(presentations).projects.clear();
    for (const auto& [name, hash] : c.items) PresentationManagerProbe::Presentation(presentations).projects.push_back({name, hash, ""});
    VolumeLibrary* library = m_core->GetVolumeLibrary();
    TestSupport::EmptyVolumeLibrary(*library);
    for (const auto& [name, path] : c.library) TestSupport::PutLibraryEntry(*library, name, path);
    // A hash is recorded with the entry it names, which the case's library
    // holds.
    for (const auto& [hash, name] : c.byHash) {
      ASSERT_TRUE(c.library.count(name) != 0) << hash;
      // Puts the entry a second time, with the same name and path but now with its hash. For
      // {"h1", "Brain"} the path /data/brain.vxg is looked up again in the case's library, which
      // is why the name must be present there.
      TestSupport::PutLibraryEntry(*library, name, c.library.at(name), hash);
    }

    MultiplayerServer* server = m_core->GetLocalServer();
    // The clients join through the server's own datagram handling before
    // it runs (no thread yet reads its map); Run keeps them.
    server->Stop();
    for (const MultiplayerServer::ClientInfo& info : c.clients) {
      // The buffer has the largest size a datagram may have, but only the part up to the body's
      // write position is sent. The header is all that is filled in, so a client's name never
      // reaches the server this way.
      std::vector<std::uint8_t> bytes(k_maxDatagramSize);
      UDPPacketHeader header;
      header.type = static_cast<std::uint8_t>(PacketType::KeepAlive);
      header.ackBitfield = LossBits(info.loss);
      const VF::FileHandle body = ConstructPacketBody(bytes, header);
      Network::Packet datagram(bytes.data(), static_cast<std::uint16_t>(body.Tell()));
      datagram.SetAddress(static_cast<std::uint16_t>(info.port), info.ip);
      server->HandleDatagram(datagram);
    }
    if (c.serverRunning) {
      // The server binds fixed ports, so a case that runs it depends on the private network
      // registered at the top of the file.
      ASSERT_TRUE(k_netlab);
      server->Run(c.serverName);
      ASSERT_TRUE(server->IsRunning()) << "the local server did not start (UDP port 80)";
    }

    if (c.project) {
      // The project is handed over to Core and never deleted here. Check later asks Core for it
      // again and keeps no pointer across the frame.
      auto* main = new TracedProject("main");
      main->SetProjectName(*c.project);
      main->SetIsTransformationDirty(c.mainDirty);
      // A moved mesh set has no dirty flag of its own: "moving" plays that part, which is why
      // TransformExchange looks at IsMoving after the frame.
      main->GetMeshSetPtr()->SetMoving(c.mainMeshDirty);
      main->GetTransformation()->SetLocalMatrix(m_mainMatrix);
      m_core->SetProject(main);
      // An attached project is made only beside a main one, so a case that names one must name a
      // main project too.
      if (c.attached) {
        auto* second = new TracedProject("attached");
        second->SetProjectName(*c.attached);
        second->SetIsAttached(true);
        second->SetIsTransformationDirty(c.attachedDirty);
        second->GetMeshSetPtr()->SetMoving(c.attachedMeshDirty);
        second->GetTransformation()->SetLocalMatrix(m_attachedMatrix);
        m_core->SetAttachedProject(second);
      }
    } else {
      m_core->CloseProjects();
    }

    // The viewer at the room's origin, so that label distances are exact.
    VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    // Stopped before the position is set, since an animation still running from an earlier frame
    // could move the viewer again during the update.
    world->StopAnimation();
    world->SetTranslation(glm::vec3(0.0f));
    world->SetRotation(0.0f);
    world->SetHeadPosition(glm::vec3(0.0f));
  }

  // The model's input for the case: the same facts, written out.
  std::string Describe(const FrameCase& c) const {
    // Each fact is one line, a key and its value with a space between. Keys ending in [] may
    // repeat and form lists. Text goes out as hex, so the library entry for Brain starts
    // "library[] 427261696e".
    std::ostringstream out;
    auto line = [&out](const std::string& key, const auto& value) { out << key << " " << value << "\n"; };
    // What the frames before this one left (the application keeps it for
    // as long as it lives).
    line("last_state", m_lastState);
    line("last_user_id", m_lastUserId);
    line("last_origin", m_lastOrigin);
    line("state", c.state);
    line("user_id", c.userId);
    line("narration", c.narration);
    line("capturing", c.capturing ? 1 : 0);
    line("should_start", c.shouldStart ? 1 : 0);
    line("demo", c.demo ? 1 : 0);
    line("video_mode", Hex(c.videoMode));
    line("high_quality", c.highQuality ? 1 : 0);
    line("has_device", c.hasDevice ? 1 : 0);
    line("tcp_warning", c.tcpWarning ? 1 : 0);
    line("headset", c.headset ? 1 : 0);
    line("menu_open", c.menuOpen ? 1 : 0);
    line("exhibit", c.exhibit ? 1 : 0);
    line("origin", c.origin);
    // A std::uint8_t written to a stream comes out as a character, so it is widened first; 5 would
    // otherwise appear as a control character.
    line("device_hardware", static_cast<int>(c.deviceHardware));
    line("shared_hardware", static_cast<int>(c.sharedHardware));
    line("narration_menu_state", c.narrationMenuState);
    line("project", c.project ? 1 : 0);
    if (c.project) line("project_name", Hex(*c.project));
    line("attached", c.attached ? 1 : 0);
    if (c.attached) line("attached_name", Hex(*c.attached));
    line("main_dirty", c.mainDirty ? 1 : 0);
    line("main_mesh_dirty", c.mainMeshDirty ? 1 : 0);
    line("attached_dirty", c.attachedDirty ? 1 : 0);
    line("attached_mesh_dirty", c.attachedMeshDirty ? 1 : 0);
    if (c.mainShared) line("main_shared", MatrixText(*c.mainShared));
    if (c.mainMeshShared) line("main_mesh_shared", MatrixText(*c.mainMeshShared));
    if (c.attachedShared) line("attached_shared", MatrixText(*c.attachedShared));
    if (c.attachedMeshShared) line("attached_mesh_shared", MatrixText(*c.attachedMeshShared));
    line("received", c.received ? 1 : 0);
    line("opened", Hex(c.opened));
    line("attached_opened", Hex(c.attachedSharedName));
    line("presentation_state", c.presentationState);
    for (const auto& [name, hash] : c.items) line("item[]", Hex(name) + " " + Hex(hash));
    for (const auto& [name, path] : c.library) line("library[]", Hex(name) + " " + Hex(path));
    for (const auto& [hash, name] : c.byHash) line("hash[]", Hex(hash) + " " + Hex(name));
    // The ProgramData folder of this run, where the placeholders lie.
    std::string placeholder =
        VF::FileSystem::GetNativePathString(VF::FileSystem::GetAbsolutePath("empty.vxg", VF::Location::ProgramData));
    // Cuts the ten characters of "/empty.vxg" off the path, which leaves the folder without a
    // closing separator.
    placeholder.resize(placeholder.size() - std::string("/empty.vxg").size());
    line("program_data", Hex(placeholder));
    line("server_running", c.serverRunning ? 1 : 0);
    line("server_name", Hex(c.serverName));
    for (const MultiplayerServer::ClientInfo& info : c.clients) {
      line("client[]", std::to_string(info.ip) + " " + std::to_string(info.port) + " " +
                           std::to_string(info.loss) + " " + Hex(info.name));
    }
    line("slots", c.slots);
    // All 32 slots are written in order, even those the case leaves alone, so the position of an
    // entry in its list is its slot number. A name in slot 31 alone still follows 31 empty ones.
    for (int slot = 0; slot < k_slots; ++slot) {
      const auto name = c.names.find(slot);
      const auto affiliation = c.affiliations.find(slot);
      const auto colour = c.colors.find(slot);
      const auto head = c.heads.find(slot);
      line("name[]", Hex(name == c.names.end() ? std::string() : name->second));
      line("affiliation[]", Hex(affiliation == c.affiliations.end() ? std::string() : affiliation->second));
      // A slot the case leaves alone keeps the colour a reset gives it:
      // slot 0's is 0xFFDDDDDD.
      const std::uint32_t reset = slot == 0 ? 0xFFDDDDDDu : 0u;
      line("color[]", colour == c.colors.end() ? reset : colour->second);
      const glm::vec3 at = head == c.heads.end() ? glm::vec3(0.0f) : head->second;
      std::ostringstream text;
      text.precision(9);
      text << at.x << "," << at.y << "," << at.z;
      line("head[]", text.str());
    }
    // Fixed, because Apply puts the viewer at the room's origin in every case; a change to one
    // needs the same change to the other.
    line("viewer", "0,0,0");
    line("mirror", c.mirror ? 1 : 0);
    line("passthrough", c.passthrough ? 1 : 0);
    line("own_color", c.ownColor);
    line("own_name", Hex(c.ownName));
    return out.str();
  }

  // The model's answer for one frame: the calls in order, the room display's lines, the projects
  // whose placement was taken from the session, and the texts of the name labels.
  struct Prediction {
    std::vector<std::string> trace;
    std::vector<std::string> lines;
    std::vector<std::string> taken;
    std::vector<std::string> labels;
  };
  // Writes the description to a file and gives it to the model script as standard input. The
  // temporary folder lasts until the function returns, so the file is there for as long as the
  // command runs.
  Prediction Predict(const FrameCase& c) const {
    TestSupport::TempDir dir;
    TestSupport::WriteFileBytes(dir / "case.txt", Describe(c));
    std::string output;
    const int status = TestSupport::RunCommand(
        std::string(VOXMIRA_PYTHON) + " " +
            TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/frame_model.py") + " < " +
            TestSupport::ShellQuote((dir / "case.txt").string()),
        &output);
    // An ASSERT cannot be used in a function that returns a value. After a failed run the output
    // is shown and whatever lines it holds are still parsed, so further mismatches may follow from
    // this one.
    EXPECT_EQ(status, 0) << output;
    Prediction prediction;
    for (const std::string& l : TestSupport::NonEmptyLines(output)) {
      // The first character tells the kind of line and the second only separates, so the payload
      // starts at index 2: "X main" gives "main". Calls, display lines and labels are hex; the
      // names of taken projects are plain.
      const std::string payload = l.substr(2);
      if (l[0] == 'T') prediction.trace.push_back(TestSupport::HexToBytes(payload));
      if (l[0] == 'L') prediction.lines.push_back(TestSupport::HexToBytes(payload));
      if (l[0] == 'X') prediction.taken.push_back(payload);
      if (l[0] == 'B') prediction.labels.push_back(TestSupport::HexToBytes(payload));
    }
    return prediction;
  }

  // Runs one frame of the case and checks it against the model.
  void Check(const FrameCase& c) {
    // The order matters: the case is applied first, the model is asked while the m_last fields
    // still describe the frame before, and only then does the frame run. Those fields are brought
    // up to date at the very end.
    SCOPED_TRACE(c.what);
    Apply(c);
    const Prediction want = Predict(c);
    // Cleared after Apply, whose setters go through the same recorded managers; their calls are
    // not part of the frame.
    ShellTrace::Clear();
    GeometryRenderer* geometry = m_core->GetGeometryRenderer();
    // Drops the billboards collected so far, so that the count below is of this frame's alone.
    geometry->Clear(false);
    m_app->Update(1.0f / 60.0f);
    // The menu machine's tick shows and hides the displays' views itself
    // (hiding a tool list tells the machine); its own tests check that, the
    // model here only where the tick runs. So with the audio scene's join
    // and leave tones: they follow the slots of the case before, which the
    // model of one frame does not know, and the scene's tests check them.
    // A running local server's own thread ends each tick with a snapshot of
    // its state (a world state built, reset and, 33 ticks on, destroyed),
    // which the shared record takes in whenever a tick ends beside the
    // frame; the frame itself builds no world state.
    const auto serverTick = [&c](const std::string& entry) {
      // The entries are passed over only in a case that runs the server. In any other case a world
      // state built during the frame still shows up as a difference.
      return c.serverRunning && (entry == "WorldState" || entry == "WorldState::Reset" || entry == "~WorldState");
    };
    std::vector<std::string> trace;
    for (const std::string& entry : ShellTrace::Entries())
      if (entry.rfind("VirtualDisplay::SetViewVisible(", 0) != 0 && entry != "MenuStateMachine::ToolListClosed" &&
          entry.rfind("AudioScene::QueueTone(", 0) != 0 && !serverTick(entry))
        trace.push_back(entry);
    EXPECT_EQ(trace, want.trace) << Difference(want.trace, trace);
    // Each name label is a billboard with the texture the label factory
    // holds for its text; a text it does not hold comes back as a new
    // texture that no billboard of the frame carries.
    std::vector<VF::TexturePtr> billboards;
    for (const BillboardRecord& b : geometry->GetBillboards())
      if (b.texture != nullptr) billboards.push_back(b.texture);
    // The count is compared as well, because the search below would accept a single billboard for
    // two users with the same label text.
    EXPECT_EQ(billboards.size(), want.labels.size());
    for (const std::string& label : want.labels) {
      const VF::TexturePtr texture =
          m_core->GetLabelTextureFactory()->GetLabelTexture(label, glm::vec4(255.0f), glm::vec4(0.0f), 0, {1, 1}, false);
      EXPECT_NE(std::find(billboards.begin(), billboards.end(), texture), billboards.end()) << label;
    }
    // The room takes the lines pushed before its own update as that frame's
    // text; any pushed after it wait for the next frame.
    std::string wantText;
    // A line break goes before each line, not after it: the lines "a" and "b" make "\na\nb", and
    // no lines make an empty text.
    for (const std::string& line : want.lines) wantText += "\n" + line;
    const RoomManager* room = m_core->GetRoom();
    EXPECT_EQ(room->GetLastFrameText() + room->GetDisplayText(), wantText);
    std::vector<std::string> taken;
    // Asked of Core again after the update, because the frame may have closed the project set by
    // Apply. Without a project there is nothing to report as taken. Only the project's own
    // placement is compared here, not that of its mesh set.
    if (BaseProject* main = m_core->GetProject()) {
      if (main->GetTransformation()->GetMatrix() != m_mainMatrix) taken.push_back("main");
    }
    if (BaseProject* second = m_core->GetAttachedProject()) {
      if (second->GetTransformation()->GetMatrix() != m_attachedMatrix) taken.push_back("attached");
    }
    EXPECT_EQ(taken, want.taken);
    m_lastState = c.state;
    m_lastUserId = c.userId;
    // A frame without a device counts as seated, so the next case with a device starts from origin
    // 1 whatever origin the case without one named.
    m_lastOrigin = c.hasDevice ? c.origin : 1;
  }

  // Names the first place where two records part, as a full print of both would be hard to read.
  // For want {A, B} and got {A} the common part is equal, and the text gives the lengths 2 and 1
  // and the next entry, want "B".
  static std::string Difference(const std::vector<std::string>& want, const std::vector<std::string>& got) {
    const std::size_t n = std::min(want.size(), got.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (want[i] != got[i]) return "entry " + std::to_string(i) + ": want \"" + want[i] + "\", got \"" + got[i] + "\"";
    }
    // Needed before the last return: with equal lengths neither list has an entry at n, and
    // reading one would go past the end.
    if (want.size() == got.size()) return "equal";
    return "lengths " + std::to_string(want.size()) + " and " + std::to_string(got.size()) + "; next " +
           (want.size() > n ? "want \"" + want[n] + "\"" : "got \"" + got[n] + "\"");
  }

  std::unique_ptr<vxApplication> m_app;
  // Belongs to m_app and is valid only as long as that application lives.
  Core* m_core = nullptr;
  std::shared_ptr<TracedDevice> m_device;
  // The frame history the application carries from frame to frame.
  int m_lastState = 1;
  // The start values describe an application that has not run a frame. Each test gets a new
  // fixture and with it a new application, so they agree; a Restart in the middle of a test would
  // have to set them back as well.
  int m_lastUserId = -1;
  int m_lastOrigin = 1;
  // The two placements differ from each other and from the placements the cases share. A shared
  // placement equal to one of them would be taken without Check noticing.
  const glm::mat4 m_mainMatrix = glm::translate(glm::mat4(1.0f), glm::vec3(0.25f, 0.5f, 0.75f));
  const glm::mat4 m_attachedMatrix = glm::translate(glm::mat4(1.0f), glm::vec3(1.42f, 0.0f, 0.0f));
  struct Saved {
    bool demo = false;
    std::string videoMode;
    bool highQuality = false;
    std::string avatarName;
    int avatarColor = 0;
  } m_saved;
};

FrameCase Case(const std::string& what) {
  FrameCase c;
  c.what = what;
  return c;
}

// The cases run in this order in one application, so each also tests the change from the one
// before. The recording case, for example, starts with last_state 2 and last_user_id 1, left by
// the connected case.
TEST_F(ApplicationUpdateTest, EachConditionMakesItsSteps) {
  std::vector<FrameCase> cases;
  cases.push_back(Case("no project, idle"));
  {
    FrameCase c = Case("a project");
    c.project = "Brain";
    cases.push_back(c);
  }
  {
    FrameCase c = Case("a project with an attached one, demo mode");
    c.project = "Brain";
    c.attached = "Liver";
    c.demo = true;
    cases.push_back(c);
  }
  {
    FrameCase c = Case("no project, demo mode");
    c.demo = true;
    cases.push_back(c);
  }
  {
    FrameCase c = Case("connected (state 2), no project: no welcome");
    c.state = 2;
    c.userId = 1;
    c.slots = 0b11;
    c.names = {{0, "Ann"}};
    // At 0.6 m Ann is beyond the half metre from which a remote user gets a label. Slot 1 is the
    // user's own.
    c.heads = {{0, {0.6f, 0.0f, 0.0f}}};
    c.narrationMenuState = 7;
    c.sharedHardware = 5;
    cases.push_back(c);
  }
  {
    FrameCase c = Case("recording (state 3) with a project");
    c.state = 3;
    c.userId = 0;
    c.project = "Brain";
    // Differs from the device's hardware type 5, while the connected case above already shares the
    // matching 5.
    c.sharedHardware = 1;
    cases.push_back(c);
  }
  {
    FrameCase c = Case("capturing a stereo video: no device step, no narration step, no fly step");
    c.capturing = true;
    c.videoMode = "Stereo 360";
    c.origin = 0;
    cases.push_back(c);
  }
  {
    FrameCase c = Case("capture about to start: the device still steps");
    c.shouldStart = true;
    // The case before was standing too, so the origin does not change in this frame; the case
    // after it is the one that goes back to seated.
    c.origin = 0;
    cases.push_back(c);
  }
  {
    FrameCase c = Case("capturing in high quality");
    c.capturing = true;
    c.highQuality = true;
    cases.push_back(c);
  }
  {
    FrameCase c = Case("narration playing");
    c.narration = 2;
    c.project = "Brain";
    cases.push_back(c);
  }
  {
    FrameCase c = Case("narration recording: a new user id resets no camera");
    c.narration = 1;
    // The user id was -1 in the case before, so this frame does see a new one, and the narration
    // being recorded is what must hold the camera still.
    c.userId = 4;
    cases.push_back(c);
  }
  {
    FrameCase c = Case("TCP warning, exhibit screensaver, menu open, head set");
    c.tcpWarning = true;
    c.exhibit = true;
    c.menuOpen = true;
    c.headset = true;
    c.project = "Brain";
    cases.push_back(c);
  }
  {
    FrameCase c = Case("no device");
    c.hasDevice = false;
    cases.push_back(c);
  }
  {
    FrameCase c = Case("local server with two clients");
    c.serverRunning = true;
    // The percent sign has to reach the room display unchanged, which it would not if the name
    // were used as a printf format.
    c.serverName = "Lab 100%";
    // A server never learns its clients' names. 31 acknowledged datagrams
    // of 32 make a loss of 3 %.
    c.clients = {{0x7F000001u, 1, 100, ""}, {0xC0A80102u, 7777, 3, ""}};
    cases.push_back(c);
  }
  for (const FrameCase& c : cases) {
    Check(c);
  }
}

TEST_F(ApplicationUpdateTest, UserLabelsAndList) {
  auto connected = [](const std::string& what) {
    FrameCase c = Case(what);
    c.state = 2;
    c.userId = 2;
    c.sharedHardware = 5;
    // Slots 0, 1, 2 and 31, the mask 0x80000007. Slot 2 is the user's own, so three remote users
    // remain, one of them in the highest slot.
    c.slots = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 31);
    c.names = {{0, "Near"}, {1, "Exactly half a metre"}, {31, "abcdefghijklmnopqrstuvwxyz0123"}};
    c.affiliations = {{1, "Lab"}};
    c.colors = {{0, 0xFF336699u}, {1, 0x80FFFFFFu}, {31, 0x01020304u}};
    // 0.5 can be held exactly in a float, so slot 1 lies right on the limit and shows that the
    // limit itself counts as far enough. Slot 0 falls short of it, which leaves two labels, for
    // slots 1 and 31.
    c.heads = {{0, {0.4f, 0.0f, 0.0f}}, {1, {0.5f, 0.0f, 0.0f}}, {31, {0.0f, 3.0f, 0.0f}}};
    c.ownName = "Me, myself and a rather long name";
    return c;
  };
  std::vector<FrameCase> cases;
  cases.push_back(connected("0.4 m: no label; 0.5 m: a label; 30 characters cut to 24"));
  {
    FrameCase c = connected("mirror mode: every remote user gets a label at the seat");
    // The distance no longer decides here, so slot 0 at 0.4 m gets a label as well and there are
    // three instead of two.
    c.mirror = true;
    cases.push_back(c);
  }
  {
    FrameCase c = connected("pass-through: no labels, the list stays");
    c.passthrough = true;
    cases.push_back(c);
  }
  for (const FrameCase& c : cases) {
    Check(c);
  }
}

TEST_F(ApplicationUpdateTest, SharedProjectSelection) {
  auto selection = [](const std::string& what) {
    FrameCase c = Case(what);
    // Set for all of these cases, since the selection is only looked at after an update has
    // arrived; the last case turns it off to show that.
    c.received = true;
    c.library = {{"Brain", "/data/brain.vxg"}, {"Liver", "/data/liver.vxg"}};
    return c;
  };
  std::vector<FrameCase> cases;
  {
    FrameCase c = selection("\"\\n\" with no project open: nothing opens");
    c.opened = "\n";
    c.attachedSharedName = "\n";
    cases.push_back(c);
  }
  {
    FrameCase c = selection("a project the library has: closed, then opened by its path");
    c.opened = "Brain";
    c.attachedSharedName = "Liver";
    cases.push_back(c);
  }
  {
    FrameCase c = selection("main missing, attached found: both placeholders");
    c.opened = "Unknown";
    c.attachedSharedName = "Liver";
    cases.push_back(c);
  }
  {
    FrameCase c = selection("main missing, no attached: only the main placeholder");
    c.opened = "Unknown";
    // The line break stands for "no attached project", so no second placeholder is wanted, unlike
    // a name the library does not know.
    c.attachedSharedName = "\n";
    cases.push_back(c);
  }
  {
    FrameCase c = selection("the same project as open: nothing happens");
    c.project = "Brain";
    c.opened = "Brain";
    cases.push_back(c);
  }
  {
    FrameCase c = selection("empty shared name with a project open: closed");
    c.project = "Brain";
    cases.push_back(c);
  }
  {
    FrameCase c = selection("empty shared name while a narration is paused: kept");
    c.project = "Brain";
    c.narration = 3;
    cases.push_back(c);
  }
  {
    FrameCase c = selection("empty shared name while a narration plays: kept");
    c.project = "Brain";
    c.narration = 2;
    cases.push_back(c);
  }
  {
    FrameCase c = selection("a playing presentation names projects by hash");
    c.presentationState = 1;
    // The shared name is looked up among the presentation's items first: "remote-brain" has the
    // hash h1, which the library records for Brain. "remote-liver" has h2, which no entry carries,
    // so the attached project cannot be found.
    c.items = {{"remote-brain", "h1"}, {"remote-liver", "h2"}};
    c.byHash = {{"h1", "Brain"}};
    c.opened = "remote-brain";
    c.attachedSharedName = "remote-liver";
    cases.push_back(c);
  }
  {
    FrameCase c = selection("capturing: the selection waits");
    c.capturing = true;
    c.opened = "Brain";
    cases.push_back(c);
  }
  {
    FrameCase c = selection("capturing while a narration plays: the selection runs");
    c.capturing = true;
    // The only difference from the case above: a playing narration lets the selection run in spite
    // of the capture.
    c.narration = 2;
    c.opened = "Brain";
    cases.push_back(c);
  }
  {
    FrameCase c = selection("no update received: nothing");
    c.received = false;
    c.opened = "Brain";
    cases.push_back(c);
  }
  for (const FrameCase& c : cases) {
    Check(c);
  }
}

TEST_F(ApplicationUpdateTest, TransformExchange) {
  const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(3.0f, 2.0f, 1.0f));
  glm::mat4 markerWithNan = StateSync::WorldState::MainProjectMarker();
  // A NaN is unequal even to itself, so a plain comparison would call this matrix different from
  // the marker and treat it as a placement that was sent.
  markerWithNan[1][2] = std::nanf("");
  glm::mat4 zeroWithNan(0.0f);
  zeroWithNan[0][0] = std::nanf("");
  auto exchange = [](const std::string& what) {
    FrameCase c = Case(what);
    c.project = "Brain";
    c.attached = "Liver";
    // The shared names equal those of the open projects, so the selection step leaves both open.
    // With an empty name and an update received, the main project would be closed and there would
    // be no exchange to test.
    c.opened = "Brain";
    c.attachedSharedName = "Liver";
    return c;
  };
  std::vector<FrameCase> cases;
  {
    FrameCase c = exchange("moved here: sent, not taken");
    // The main project has both a local move and a shared placement waiting. The local one must
    // win and the shared one must not overwrite it in the same frame.
    c.mainDirty = true;
    c.attachedMeshDirty = true;
    c.received = true;
    c.mainShared = moved;
    cases.push_back(c);
  }
  {
    FrameCase c = exchange("moved there: taken");
    c.received = true;
    c.mainShared = moved;
    c.attachedShared = moved;
    c.mainMeshShared = moved;
    c.attachedMeshShared = moved;
    cases.push_back(c);
  }
  {
    FrameCase c = exchange("markers: nothing taken");
    c.received = true;
    cases.push_back(c);
  }
  {
    FrameCase c = exchange("NaN beside the markers: no difference");
    c.received = true;
    c.mainShared = markerWithNan;
    // The attached project's transform resets to the same marker as the
    // main one's.
    c.attachedShared = markerWithNan;
    c.mainMeshShared = zeroWithNan;
    cases.push_back(c);
  }
  {
    // A zero or flattened placement would make the project vanish; a NaN
    // one would spread to every pose derived from it.
    FrameCase c = exchange("zero and singular placements: refused");
    c.received = true;
    c.mainShared = glm::mat4(0.0f);
    // Scaling z by 0 makes the third column zero and the determinant with it, while the
    // translation stays (3, 2, 1). A check for an all-zero matrix alone would let this one
    // through.
    c.attachedShared = glm::scale(moved, glm::vec3(1.0f, 1.0f, 0.0f));
    cases.push_back(c);
  }
  {
    FrameCase c = exchange("moved with a NaN or an infinite element: refused");
    c.received = true;
    glm::mat4 nanMoved = moved;
    nanMoved[0][1] = std::nanf("");
    glm::mat4 infiniteMoved = moved;
    // Column 3 holds the translation, so this is an infinite z position, while the NaN above sits
    // in the rotation part.
    infiniteMoved[3][2] = std::numeric_limits<float>::infinity();
    c.mainShared = nanMoved;
    c.attachedShared = infiniteMoved;
    cases.push_back(c);
  }
  {
    FrameCase c = exchange("nothing received: nothing taken");
    c.mainShared = moved;
    c.mainMeshShared = moved;
    cases.push_back(c);
  }
  for (const FrameCase& c : cases) {
    Check(c);
    if (c.mainDirty) {
      // The flag must fall once the placement is sent; if it stayed set, the project would go on
      // counting as moved here.
      EXPECT_FALSE(m_core->GetProject()->GetIsTransformationDirty());
    }
    if (c.attachedMeshDirty) {
      EXPECT_FALSE(m_core->GetAttachedProject()->GetMeshSetPtr()->IsMoving());
    }
  }
}

TEST_F(ApplicationUpdateTest, ReceivedFlagIsClearedUnlessCapturingOrRestoring) {
  // Inside this test the name hides the Case function above. The expectations are written out in
  // the table, and the model is not asked.
  struct Case {
    bool capturing;
    bool restoring;
    bool clearedAfter;
  };
  const Case cases[] = {{false, false, true}, {true, false, false}, {false, true, false}};
  for (const Case& c : cases) {
    // Both conditions are set for every row, so the capture of the second row does not reach into
    // the third.
    KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), c.capturing);
    m_core->GetNarrationPlayer()->SetIsRestoringState(c.restoring);
    m_core->GetWorldState()->SetReceivedUpdate(true);
    m_app->Update(0.01f);
    EXPECT_EQ(m_core->GetWorldState()->GetReceivedUpdate(), !c.clearedAfter)
        << "capturing " << c.capturing << ", restoring " << c.restoring;
  }
}

TEST_F(ApplicationUpdateTest, TrackingOriginChangesAreTakenOnce) {
  m_core->GetVRSelector()->SetVR(m_device);
  VF::CameraFreeFlightController* controller = m_app->GetCameraController();
  // Seated, as at start: nothing changes.
  m_device->origin = 1;
  // This test does not go through Check, so it clears the record itself before each frame whose
  // calls it looks at.
  ShellTrace::Clear();
  m_app->Update(0.01f);
  EXPECT_FALSE(controller->IsSuspended());
  // Standing: the controller stops moving the user, the camera goes back
  // to the start of its track, and a capture starts over.
  m_device->origin = 0;
  // Switched on before the frame that sees the new origin, since only a capture under way can
  // start over. It stays on for the rest of the test.
  KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), true);
  ShellTrace::Clear();
  m_app->Update(0.01f);
  EXPECT_TRUE(controller->IsSuspended());
  std::vector<std::string> trace = ShellTrace::Entries();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "KeyFrameManager::SetTime(0,1)"), trace.end());
  // Still standing: taken once only.
  ShellTrace::Clear();
  m_app->Update(0.01f);
  trace = ShellTrace::Entries();
  // The origin is still 0 and equals the one remembered, so the camera must not be reset again; a
  // reset in every frame would hold it at the start of its track.
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "KeyFrameManager::ResetCameraTransformation"), 0);
  EXPECT_EQ(vxApplication::GetLastTrackingOrigin(), 0);
  // Raw: movement back.
  m_device->origin = 2;
  m_app->Update(0.01f);
  EXPECT_FALSE(controller->IsSuspended());
}

TEST_F(ApplicationUpdateTest, DemoModeFollowsTheSharedDroneCameraOnce) {
  ConfigManager::SetBoolVariable("demoMode", true);
  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  world->StopAnimation();
  world->SetRotation(0.0f);
  // The drone looks along +y from (1, 2, 3).
  glm::mat4 drone(1.0f);
  // The three axes must stay a rotation: the first crossed with the second, (1, 0, 0) x (0, 0,
  // -1), gives (0, 1, 0), the third. The last column is the position.
  drone[1] = glm::vec4(0.0f, 0.0f, -1.0f, 0.0f);
  drone[2] = glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
  drone[3] = glm::vec4(1.0f, 2.0f, 3.0f, 1.0f);
  m_core->GetWorldState()->SetDroneCameraTransform(drone);
  m_app->Update(0.01f);
  // The head's place in the world is compared and not the translation, because it is the viewer's
  // eyes that have to arrive where the drone is.
  const glm::vec3 head = world->GetHeadPositionWorld();
  EXPECT_NEAR(head.x, 1.0f, 1e-5f);
  EXPECT_NEAR(head.y, 2.0f, 1e-5f);
  EXPECT_NEAR(head.z, 3.0f, 1e-5f);
  // The same transform again: the user may walk away from it.
  world->SetTranslation(world->GetTranslation() + glm::vec3(5.0f, 0.0f, 0.0f));
  // Read back after the move and compared exactly, since a frame that does not follow must leave
  // the translation untouched.
  const glm::vec3 moved = world->GetTranslation();
  m_app->Update(0.01f);
  EXPECT_EQ(world->GetTranslation(), moved);
  // Outside demo mode nothing follows.
  ConfigManager::SetBoolVariable("demoMode", false);
  // The transform is changed as well; with the old one the user would stay put even in demo mode,
  // and the check would prove nothing.
  drone[3] = glm::vec4(-4.0f, 0.0f, 0.0f, 1.0f);
  m_core->GetWorldState()->SetDroneCameraTransform(drone);
  m_app->Update(0.01f);
  EXPECT_EQ(world->GetTranslation(), moved);
}

}  // namespace
