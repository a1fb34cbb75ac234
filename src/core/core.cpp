#include "core/core.h"

#include <vector>

#include <pugixml.hpp>

#include "geometryrenderer/geometryrenderer.h"
#include "materialmanager/materialfactory.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/resourcexml.h"
#include "vfframework/vfglcapabilities.h"
#include "vfframework/vftextengine/textengine.h"

namespace {
constexpr int k_nvxFreeMemoryKB = 0x9049;  // GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX
constexpr int k_atiTextureFreeMemory = 0x87FC;  // TEXTURE_FREE_MEMORY_ATI

const char* const k_fontFile = "fonts/fonts.xml";

// The file names of a typeface's slots, in the engine's slot order.
const char* const k_slotElements[4] = {"styleNone", "styleBold", "styleItalic", "styleBoldItalic"};

}  // namespace

Core::Core() = default;

Core::Core(const glm::ivec2& /*dpi*/, bool fullInit, bool /*torchMode*/) {
  if (!fullInit) return;
  LoadFontStyles();
  m_geometryRenderer = std::make_unique<GeometryRenderer>(0);
  m_geometryRenderer->LoadShaders();
  m_materialFactory = std::make_unique<MaterialFactory>();
  m_materialFactory->LoadMaterialList();
}

Core::~Core() = default;

VF::IMaterialFactory* Core::GetMaterialFactory() const { return m_materialFactory.get(); }

void Core::LoadFontStyles() {
  Print(0, "Reading Font File: %s", k_fontFile);
  pugi::xml_document document;
  const VF::ResourceXml read = VF::LoadResourceXml(k_fontFile, document);
  if (read == VF::ResourceXml::Missing) return;
  // A file cut short parses into a part of itself: its typefaces are not
  // handed on, as when it has none.
  const pugi::xml_node typefaces = read == VF::ResourceXml::Loaded ? document.child("typefaces") : pugi::xml_node();
  if (!typefaces) {
    Print(2, "No root node in document!");
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  std::vector<TypefaceEntry> entries;
  for (const pugi::xml_node& typeface : typefaces.children("typeface")) {
    TypefaceEntry entry;
    for (int slot = 0; slot < 4; ++slot) {
      const pugi::xml_node element = typeface.child(k_slotElements[slot]);
      if (element) entry.files[slot] = std::string("fonts/") + element.attribute("value").value();
    }
    entries.push_back(std::move(entry));
  }
  TextEngine& engine = TextEngine::GetInstance();
  engine.Init(entries);
  for (const pugi::xml_node& style : document.child("styles").children("style")) {
    engine.AddFontStyle(style.attribute("name").value(), style.child("height").attribute("value").as_int(),
                        style.child("stroke").attribute("value").as_int(),
                        style.child("shadow").attribute("value").as_int());
  }
}

int Core::GetVRamSizeGLint() {
  return CheckExtension("GL_NVX_gpu_memory_info") ? k_nvxFreeMemoryKB : k_atiTextureFreeMemory;
}

bool Core::HasVRamQuery() { return CheckExtension("GL_NVX_gpu_memory_info") || CheckExtension("GL_ATI_meminfo"); }
