// Palettes of RenderSchemes: the process-wide colour-map tables and one
// object's current palette, added palette and transfer function.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "foundation/voxels/renderschemes/colormaploader.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "misc/logging.h"
#include "vfframework/vfopengl.h"

namespace {

const char* const k_sourceName = "foundation\\voxels\\renderschemes\\renderschemespalettes";

#define PALETTE_LOG(level, ...)                              \
  do {                                                       \
    Print(level, __VA_ARGS__);                               \
    PrintFunc("File:%s\nline:%d\n", k_sourceName, __LINE__); \
  } while (0)

// Pixels put into a palette texture in place: the process-wide tables are
// filled again, and AddPalette uploads into its object's one texture, which
// copies of the object and of the tables share.
std::atomic<std::uint64_t>& PaletteTablesStamp() {
  static std::atomic<std::uint64_t> stamp{NextChangeStamp()};
  return stamp;
}

}  // namespace

std::map<std::string, VF::TexturePtr>& GetPalettes() {
  static std::map<std::string, VF::TexturePtr> palettes;
  return palettes;
}

std::map<int, std::string>& GetOldPalettes() {
  static std::map<int, std::string> oldPalettes;
  return oldPalettes;
}

std::map<std::string, Raster>& GetPaletteRaster() {
  static std::map<std::string, Raster> rasters;
  return rasters;
}

void RenderSchemes::FillPaletteTables() {
  ColorMapLoader::LoadBuiltInMaps(GetPalettes(), GetOldPalettes());
  ColorMapLoader::LoadUserMaps(GetPalettes(), GetPaletteRaster());
  PaletteTablesStamp() = NextChangeStamp();
}

// Releases what OpenSchemeFile loaded: the renders too, since a later
// OpenSchemeFile appends to them (an application started again would
// otherwise hold every render twice). Projects keep copies of the list.
void RenderSchemes::Free() {
  GetSchemeRenders().clear();
  GetPalettes().clear();
  PaletteTablesStamp() = NextChangeStamp();
}

void RenderSchemes::AddPalette(std::string& name, Raster& raster) {
  const glm::ivec3 size = raster.GetSize();
  const Raster::DataType type = raster.GetDataType();
  // Anything else would make OpenGL read past the raster's pixels.
  if ((type != Raster::RGB8 && type != Raster::RGBA8) || size.z != 1 || !raster.Valid()) {
    PALETTE_LOG(1, "Palette '%s' ignored: an RGB8 or RGBA8 raster of one slice is needed", name.c_str());
    return;
  }
  if (name.empty()) {
    PALETTE_LOG(1, "Palette without a name ignored: the empty palette ID means no palette");
    return;
  }

  m_customPaletteTarget.Resize(size.x, size.y);
  if (!m_customPaletteTarget.m_colorTexture) m_customPaletteTarget.Init(size.x, size.y, false, true, true, false);
  const VF::TexturePtr texture = m_customPaletteTarget.m_colorTexture;
  texture->Bind(0);
  ColorMapLoader::UploadRaster(raster);
  texture->Unbind();
  texture->m_width = size.x;
  texture->m_height = size.y;
  PaletteTablesStamp() = NextChangeStamp();

  m_currentPaletteID = name;
  m_paletteRaster = raster;

  // Only the entry this object put in is taken out again: an earlier name
  // that was already a colour map's ID must keep that map's texture.
  if (m_customPaletteInserted) m_palettes.erase(m_customPaletteName);
  m_customPaletteInserted = m_palettes.emplace(name, texture).second;
  m_customPaletteName = name;
}

void RenderSchemes::ApplyCurrentPalette() {
  if (m_currentPaletteID == k_transferFunctionPaletteID) {
    m_transferFunction.Apply();
    return;
  }
  if (m_currentPaletteID.empty()) return;
  const auto found = m_palettes.find(m_currentPaletteID);
  if (found == m_palettes.end() || !found->second) return;
  found->second->Bind(5);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glActiveTexture(GL_TEXTURE0);
}

std::uint64_t RenderSchemes::GetPaletteStamp() const {
  // The transfer function uploads into a texture of its own; every other
  // palette is a texture of the tables.
  if (m_currentPaletteID == k_transferFunctionPaletteID) return m_transferFunction.GetStamp();
  return PaletteTablesStamp().load();
}

Raster RenderSchemes::GetRaster() const { return m_paletteRaster; }

void RenderSchemes::ReadBackPaletteRaster() {
  const auto found = m_palettes.find(m_currentPaletteID);
  if (found == m_palettes.end() || !found->second) return;
  m_paletteRaster = ColorMapLoader::ReadTexture(*found->second);
}

VF::TexturePtr RenderSchemes::GetCurrentPalette() const {
  const auto found = m_palettes.find(m_currentPaletteID);
  return found == m_palettes.end() ? nullptr : found->second;
}

int RenderSchemes::GetCurrentPaletteIDint() const {
  for (const auto& [index, id] : m_oldPalettes) {
    if (id == m_currentPaletteID) return index;
  }
  return 0;
}

bool RenderSchemes::HasPalette(const std::string& id) const { return m_palettes.count(id) != 0; }

void RenderSchemes::SetCurrentPalette(int palette) {
  if (palette < 0) return;
  const auto found = m_oldPalettes.find(palette);
  if (found == m_oldPalettes.end() || !HasPalette(found->second)) return;
  m_currentPaletteID = found->second;
}

void RenderSchemes::SetCurrentPalette(std::string palette) {
  // The drawing pass binds the current ID's texture on every draw, so an ID
  // without one here (a colour map another machine has) is never taken.
  if (!palette.empty() && palette != k_transferFunctionPaletteID && !HasPalette(palette)) {
    PALETTE_LOG(1, "Palette '%s' is not available here; the current palette stays", palette.c_str());
    return;
  }
  const auto raster = m_paletteRasters.find(palette);
  m_paletteRaster = raster == m_paletteRasters.end() ? Raster() : raster->second;
  m_currentPaletteID = std::move(palette);
}

void RenderSchemes::NextPalette() {
  auto found = m_palettes.find(m_currentPaletteID);
  if (found == m_palettes.end()) return;
  ++found;
  if (found == m_palettes.end()) found = m_palettes.begin();
  m_currentPaletteID = found->first;
}

void RenderSchemes::PreviousePalette() {
  auto found = m_palettes.find(m_currentPaletteID);
  if (found == m_palettes.end()) return;
  if (found == m_palettes.begin()) found = m_palettes.end();
  m_currentPaletteID = std::prev(found)->first;
}
