// Channel colours of a voxel project: the ten named colours, the colour
// matrix the volume shaders multiply the channels with, the channel
// switches, the colour-blind palette and the colour ids stored per shader
// preset in the project's metadata database.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationplayer.h"
#include "projectfileio/dbaccessor.h"
#include "projects/menufeedbackhost.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfassert.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfserialisationraster.h"
#include "vfframework/vftexture/vftexture.h"

// Indexed by the Colors value, in the same order as k_colorNames below, so entry 4 here is the rgb
// of "light blue" there. The stored lists hold these indices, so reordering either table changes
// what existing projects show.
const std::array<glm::vec3, VoxelProject::k_colorCount> VoxelProject::k_channelColors{
    glm::vec3(1.0f, 0.0f, 0.0f),     glm::vec3(1.0f, 0.4f, 0.0f),  glm::vec3(1.0f, 0.933f, 0.0f),
    glm::vec3(0.0f, 1.0f, 0.0f),     glm::vec3(0.0f, 0.6f, 1.0f),  glm::vec3(0.0f, 0.0f, 1.0f),
    glm::vec3(0.67f, 0.286f, 0.67f), glm::vec3(1.0f, 1.0f, 1.0f),  glm::vec3(0.31f, 0.31f, 0.31f),
    glm::vec3(0.0f, 0.0f, 0.0f)};

namespace {

const char* const k_colorNames[VoxelProject::k_colorCount] = {"red",  "orange", "yellow", "green", "light blue",
                                                              "blue", "violet", "white",  "grey",  "black"};

// Range test to run before an int indexes either colour table or is cast to Colors; it accepts 0
// to k_colorCount - 1.
bool IsColor(int value) { return value >= 0 && value < VoxelProject::k_colorCount; }

// The int list under a key of the current experiment; empty when missing,
// and empty with an error naming the key when its value cannot be read.
std::vector<std::int32_t> ReadColorList(const ProjectIO::DBAccessor& database, const std::string& key) {
  try {
    return database.GetValue<std::vector<std::int32_t>>(database.ComposeKey(key), {});
  } catch (const std::exception& error) {
    Print(2, "The stored channel colours under \"%s\" cannot be read: %s", key.c_str(), error.what());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return {};
  }
}

}  // namespace

// The preset number is the count of leading characters dropped from the word: "colorSwitch::"
// gives "colorSwitch::" for preset 0 and "olorSwitch::" for preset 1. A negative preset or one
// beyond the word's length gives an empty string, which LoadSavedColorMatrix takes as no key.
std::string VoxelProject::PresetKey(const std::string& word, int preset) {
  if (preset < 0 || static_cast<std::size_t>(preset) > word.size()) return std::string();
  return word.substr(static_cast<std::size_t>(preset));
}

std::string VoxelProject::GetColorNameStr(Colors c) {
  return IsColor(c) ? std::string(k_colorNames[static_cast<int>(c)]) : std::string();
}

// The match is exact, including case and the space in "light blue". An unknown name gives Black,
// so a caller cannot tell it from "black".
VoxelProject::Colors VoxelProject::GetColorTypeFromStr(const std::string& name) {
  for (int c = 0; c < k_colorCount; ++c)
    if (name == k_colorNames[c]) return static_cast<Colors>(c);
  return Black;
}

int VoxelProject::GetChannelCount() { return static_cast<int>(m_projectFile.GetChannelCount()); }

VoxelProject::Colors VoxelProject::GetColorIdForChannel(int i) const {
  VXASSERT(i >= 0 && i < k_channelSlots, "Channel %d is not one of the four channels.", i);
  // Repeats the asserted range so that, if execution goes on after the assertion, a bad index
  // yields Black instead of reading outside the array.
  if (i < 0 || i >= k_channelSlots) return Black;
  return m_channelColorIds[static_cast<std::size_t>(i)];
}

// Reads column i of the unswitched matrix and drops its fourth component, so a channel that is
// switched off still reports its own colour.
glm::vec3 VoxelProject::GetColorForChannel(int i) const {
  VXASSERT(i >= 0 && i < k_channelSlots, "Channel %d is not one of the four channels.", i);
  if (i < 0 || i >= k_channelSlots) return glm::vec3(0.0f);
  return glm::vec3(m_colorMatrix[i]);
}

// Works on a copy in which the column of each switched-off channel is zeroed. m_colorMatrix keeps
// the real colours, so switching a channel on again needs no restoring.
glm::mat4 VoxelProject::SwitchedColorMatrix() const {
  glm::mat4 switched = m_colorMatrix;
  for (int i = 0; i < k_channelSlots; ++i)
    if (!m_channelSwitches[static_cast<std::size_t>(i)]) switched[i] = glm::vec4(0.0f);
  return switched;
}

// Changes the matrix but not m_channelColorIds; callers that pick one of the named colours set the
// id themselves. The renderer receives the switched matrix, so a new colour on a switched-off
// channel stays hidden until the switch is turned on.
void VoxelProject::SetColorForChannel(int i, const glm::vec3& rgb) {
  VXASSERT(i >= 0 && i < k_channelSlots, "Channel %d is not one of the four channels.", i);
  if (i < 0 || i >= k_channelSlots) return;
  m_colorMatrix[i] = glm::vec4(rgb, 1.0f);
  if (m_dvr != nullptr) m_dvr->SetColorMatrix(SwitchedColorMatrix());
}

void VoxelProject::SetColorIdForChannel(int i, Colors c) {
  Core* core = GetCore();
  NarrationPlayer* narration = core != nullptr ? SessionHost::Of(core)->Narration() : nullptr;
  // In this narration state the request is dropped without a message, before anything changes.
  // SetColorBlindMode comes through here and is dropped too, while LoadSavedColorMatrix writes the
  // ids directly and is not.
  if (narration != nullptr && narration->GetState() == 2) return;
  VXASSERT(i >= 0 && i < k_channelSlots && IsColor(c), "Channel %d cannot take colour %d.", i, static_cast<int>(c));
  if (i < 0 || i >= k_channelSlots || !IsColor(c)) return;
  m_channelColorIds[static_cast<std::size_t>(i)] = c;
  SetColorForChannel(i, k_channelColors[static_cast<std::size_t>(c)]);
  MultiplayerClient* client = core != nullptr ? SessionHost::Of(core)->Client() : nullptr;
  // The client is sent all four ids, not just the changed one, so the id must already be stored at
  // this point.
  if (client != nullptr)
    client->UpdateColorMatrix(
        glm::ivec4(m_channelColorIds[0], m_channelColorIds[1], m_channelColorIds[2], m_channelColorIds[3]));
  if (MenuFeedbackHost* menus = MenuFeedbackHost::Of(core)) {
    menus->RefreshChannelCheckboxes();
  }
}

void VoxelProject::ToggleColorChannelSwitch(unsigned i) {
  if (i < static_cast<unsigned>(k_channelSlots)) m_channelSwitches[i] = !m_channelSwitches[i];
  // Sets channel 0 to the colour it already has, only because SetColorForChannel passes the
  // switched matrix on to the renderer. Without it the flipped switch would not reach the renderer
  // here.
  SetColorForChannel(0, GetColorForChannel(0));
}

void VoxelProject::SetColorBlindMode() {
  if (!ConfigManager::GetBoolVariable("useColorBlindMode")) return;
  const int channels = GetChannelCount();
  // The tests build on each other: two channels get violet and yellow, a third adds light blue and
  // a fourth blue. A project with a single channel keeps its colour.
  if (channels > 1) {
    SetColorIdForChannel(0, Violet);
    SetColorIdForChannel(1, Yellow);
  }
  if (channels > 2) SetColorIdForChannel(2, LightBlue);
  if (channels > 3) SetColorIdForChannel(3, Blue);
}

void VoxelProject::LoadSavedColorMatrix(bool convertOld) {
  ProjectIO::DBAccessor database = m_projectFile.GetDBAccessor();
  if (convertOld) {
    // Moves the lists of presets 0 to 2 to their new keys; for preset 1 that is from "olorMatrix"
    // to "olorSwitch::". This runs before the read below, so a list converted now is already used
    // by the same call.
    for (int preset = 0; preset < 3; ++preset) {
      const std::string oldKey = PresetKey("colorMatrix", preset);
      std::vector<std::int32_t> list = ReadColorList(database, oldKey);
      database.Delete(oldKey);
      if (list.empty()) continue;
      // A single-channel project gets white in place of its old first colour; later entries of the
      // list are kept as they were.
      if (GetChannelCount() == 1) list[0] = White;
      database.PutValue(database.ComposeKey(PresetKey("colorSwitch::", preset)), list);
    }
  }
  const std::string key = PresetKey("colorSwitch::", m_shaderPreset);
  if (key.empty()) return;
  const std::vector<std::int32_t> list = ReadColorList(database, key);
  // With the colour-blind palette on, stored colours are not applied and the current ones stay.
  // The conversion above has still been done.
  if (list.empty() || ConfigManager::GetBoolVariable("useColorBlindMode")) return;
  // Only four channels have a colour, and only the ten colours exist: a
  // stored list from another tool or a damaged store must not reach past
  // the matrix or the colour table.
  for (std::size_t i = 0; i < list.size() && i < static_cast<std::size_t>(k_channelSlots); ++i) {
    // A bad entry skips only its own channel: with {1, 12, 4}, channel 0 turns orange, channel 1
    // keeps its colour and channel 2 turns light blue. Channels beyond the end of a short list are
    // left alone.
    if (!IsColor(list[i])) {
      Print(1, "The stored colour %d of channel %d under \"%s\" is not a channel colour; the channel keeps its colour.",
            static_cast<int>(list[i]), static_cast<int>(i), key.c_str());
      continue;
    }
    m_channelColorIds[i] = static_cast<Colors>(list[i]);
    SetColorForChannel(static_cast<int>(i), k_channelColors[static_cast<std::size_t>(list[i])]);
  }
}

namespace {

// The map stored under `key`; an empty raster when it is missing or its
// value cannot be read (reported).
Raster ReadMaskColorMap(const ProjectIO::DBAccessor& database, const std::string& key) {
  try {
    return database.GetValue<Raster>(database.ComposeKey(key), Raster());
  } catch (const std::exception& error) {
    Print(2, "The mask colour map under \"%s\" cannot be read: %s", key.c_str(), error.what());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return Raster();
  }
}

}  // namespace

// Reads map n, has it made again if its shape is wrong, uploads it as a texture and hands that to
// the renderer. Each early return leaves the previous m_maskColorMap in place.
void VoxelProject::LoadMaskColorMap(int n) {
  // Map numbers are one byte in the store.
  if (n < 0 || n > 255) {
    Print(2, "There is no mask colour map %d; maps are numbered 0 to 255.", n);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  ProjectIO::DBAccessor database = m_projectFile.GetDBAccessor();
  const std::string key = "maskColorMap::" + std::to_string(n);
  Raster map = ReadMaskColorMap(database, key);
  // The texture takes exactly 256 x 256 RGBA texels: a stored map of any
  // other shape would be read past its end, so it is made again (the
  // store says so).
  if (!ProjectIO::Project::IsMaskColorMap(map)) {
    // The cast cannot wrap because n was checked against 0 to 255 above. The result is read back
    // and tested again, since the upload relies on its shape.
    m_projectFile.UpdateMaskColorMap(database.GetExperimentName(), {}, {}, static_cast<std::uint8_t>(n));
    map = ReadMaskColorMap(database, key);
    if (!ProjectIO::Project::IsMaskColorMap(map)) {
      Print(2, "The mask colour map under \"%s\" cannot be made; masks are drawn without their colours.", key.c_str());
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      return;
    }
  }
  VF::TexturePtr texture = VF::Texture::Create();
  texture->Bind(7);
  // A row is 256 * 4 = 1024 bytes, a multiple of 4, so OpenGL expects no padding between rows.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, map.GetData());
  // Only level 0 is uploaded, and OpenGL's default minifying filter needs mipmaps, so the texture
  // would be incomplete without this. Nearest filtering also keeps neighbouring map entries from
  // blending into colours that are not in the map.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // The upload went straight to OpenGL, so the texture object's own size fields are filled in by
  // hand.
  texture->m_width = 256;
  texture->m_height = 256;
  texture->m_mipLevels = 1;
  texture->Unbind();
  m_maskColorMap = texture;
  if (m_dvr != nullptr) m_dvr->LoadMaskColorMap(texture);
}
