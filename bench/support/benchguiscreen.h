#pragma once
// The generated GUI screen the GUI benches share: a root holding 20 panels
// in a 5 x 4 grid, each panel 12 rows of one element holding one more:
// 20 x (1 + 12 x 2) = 500 elements under the root, four levels deep.
// In its widget form the rows are buttons with a label each, what a menu is
// made of; in its flat form every element is a plain panel with its own quad
// and guiPanel material, square corners and an opaque colour, so each one
// draws exactly one flat quad that a bare loop can draw alike.
#include <cstddef>
#include <string>

#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguiloader.h"

namespace BenchSupport {

constexpr int k_guiPanels = 20;
constexpr int k_guiRowsPerPanel = 12;
constexpr int k_guiElementsUnderRoot = k_guiPanels * (1 + k_guiRowsPerPanel * 2);

enum class GuiScreenKind { Widgets, FlatPanels };

inline std::string MakeGuiScreen(GuiScreenKind kind) {
  const bool flat = kind == GuiScreenKind::FlatPanels;
  auto position = [](const std::string& values) { return "<position " + values + "/>"; };
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<screen><body name=\"root\" class=\"Static\">";
  xml += flat ? "<proxy shader=\"guiPanel\" color=\"20,22,28,255\"/>"
              : "<proxy shader=\"guiPanel\" color=\"20,22,28,235\" radius=\"8\"/>";
  for (int p = 0; p < k_guiPanels; ++p) {
    const std::string panel = "panel" + std::to_string(p);
    xml += "<element name=\"" + panel + "\" class=\"Static\">";
    xml += flat ? "<proxy shader=\"guiPanel\" color=\"46,52,64,255\"/>"
                : "<proxy shader=\"guiPanel\" color=\"46,52,64,230\" radius=\"6\"/>";
    xml += position("left.rel=\"" + std::to_string(p % 5 * 20) + "\" width.rel=\"19\" top.rel=\"" +
                    std::to_string(p / 5 * 25) + "\" height.rel=\"24\"");
    for (int b = 0; b < k_guiRowsPerPanel; ++b) {
      const std::string row = panel + "_button" + std::to_string(b);
      if (flat) {
        xml += "<element name=\"" + row + "\" class=\"Static\">";
        xml += "<proxy shader=\"guiPanel\" color=\"24,92,140,255\"/>";
      } else {
        xml += "<element name=\"" + row + "\" class=\"Button\" actor=\"HighlightGrowButton\" action=\"Press\" " +
               "argument=\"" + row + "\">";
        xml += "<proxy shader=\"guiPanel\" color=\"24,92,140,255\" radius=\"4\" uv0=\"0,0\" uvt=\"1,1\"/>";
      }
      xml += position("left.pt=\"4\" right.pt=\"4\" top.rel=\"" + std::to_string(b * 8) + "\" height.rel=\"7.5\"");
      if (flat) {
        xml += "<element name=\"" + row + "_label\" class=\"Static\">";
        xml += "<proxy shader=\"guiPanel\" color=\"200,204,212,255\"/>";
      } else {
        xml += "<element name=\"" + row + "_label\" class=\"Label\" font=\"Default\" align0=\"LEFT\" " +
               "align1=\"VCENTER\" text=\"Button " + std::to_string(b) + "\">";
      }
      xml += position("left.pt=\"6\" right.pt=\"6\" top.abs=\"0\" bottom.abs=\"0\"") + "</element>";
      xml += "</element>";
    }
    xml += "</element>";
  }
  xml += "</body></screen>\n";
  return xml;
}

// A screen written into a fresh folder, which is removed with the object.
struct GuiScreenFile {
  TestSupport::TempDir dir;
  std::string fileName;
  std::size_t size = 0;
};

// Writes the GUI XML and makes that folder the GUI loader's, so that
// GUILoader::LoadDOC(file.fileName) reads it through the file system.
inline void WriteGuiXml(GuiScreenFile& file, const std::string& xml, const std::string& fileName) {
  TestSupport::WriteFileBytes(file.dir / fileName, xml);
  VF::FileSystem::AddResourcesSearchPath(file.dir.Path().parent_path());
  GUILoader::GetInstance().SetGUIDirectory(file.dir.Path().filename().string() + "/");
  file.fileName = fileName;
  file.size = xml.size();
}

inline void WriteGuiScreen(GuiScreenFile& file, GuiScreenKind kind, const std::string& fileName) {
  WriteGuiXml(file, MakeGuiScreen(kind), fileName);
}

}  // namespace BenchSupport
