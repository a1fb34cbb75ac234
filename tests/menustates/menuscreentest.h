#pragma once
// What a menu looks like on its view, checked as a person would check it:
// the test draws a screen into a view of the virtual display, this reads
// the view's target back, saves it as PNG and describes in a manifest what
// the screen's code did beyond its XML (layout values added, elements
// removed or hidden, colours and texts set); scripts/menu_screen.py then
// places every element with the independent layout model and checks
// colours, edges and label texts (tesseract on large views, FreeType's ink
// on small ones). Needs the display's GL context current.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "foundation/voxels/export/saveimage.h"
#include "foundation/voxels/raster/raster.h"
#include "support/testfiles.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexture.h"
#include "virtualdisplay/virtualdisplay.h"

namespace MenuScreen {

// What the screen's code changed after loading the XML, and what to check.
struct Screen {
  std::filesystem::path menu;  // the GUI XML the screen was loaded from
  std::map<std::string, std::vector<std::pair<std::string, float>>> layout;
  std::vector<std::string> removed;
  std::vector<std::string> hidden;
  std::map<std::string, glm::ivec4> colours;  // sRGB bytes given to the proxy
  std::map<std::string, std::string> texts;
  std::map<std::string, glm::vec2> samples;  // fractions of the rectangle from its top-left
  std::vector<std::string> check;
  glm::vec4 clear{0.0f, 0.0f, 0.0f, 1.0f};
};

// The script's answer: "OK" or the FAIL line per checked element, and each
// drawn element's pixel rectangle (x0, y0, x1, y1 from the top-left).
struct Verdicts {
  std::map<std::string, std::string> results;
  std::map<std::string, glm::ivec4> rects;
  std::string other;  // anything else the script printed
};

inline std::filesystem::path ResourceFile(const std::string& name) {
  return std::filesystem::path(VOXMIRA_RESOURCES_DIR) / name;
}

// One frame of a screen on a view as the menus draw it: lay out against the
// view's surface, then into the view's target with its projection, text
// last. Blending and sRGB writes as the application's frame has them.
inline void DrawScreen(VirtualDisplay& display, int view, VF::GUI::Element& root, const glm::vec4& clear) {
  root.Update(display.GetLayoutInfo(view), 0.0f, true);
  glClearColor(clear.x, clear.y, clear.z, clear.w);
  glEnable(GL_FRAMEBUFFER_SRGB);
  display.Bind(view);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  root.Draw(display.GetProjectionMatrix(view), true);
  TextEngine::GetInstance().DrawText();
  display.UnBind();
  glDisable(GL_FRAMEBUFFER_SRGB);
}

// The view's colour target as a PNG (top row first); false when there is
// no target or the file cannot be written.
inline bool SaveViewPng(VirtualDisplay& display, int view, const std::filesystem::path& path) {
  const VF::FBO* target = display.GetFrameBuffer(view);
  if (target == nullptr || !target->m_colorTexture || target->m_width <= 0 || target->m_height <= 0) return false;
  Raster picture = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(target->m_width, target->m_height, 1));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, target->m_colorTexture->GetName());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, picture.GetData());
  glBindTexture(GL_TEXTURE_2D, 0);
  const std::vector<unsigned char> png = Raster2PNG(picture);
  if (png.empty()) return false;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(out);
}

inline std::string JsonNames(const std::vector<std::string>& names) {
  std::string json = "[";
  for (std::size_t i = 0; i < names.size(); ++i) json += (i ? ", " : "") + TestSupport::JsonString(names[i]);
  return json + "]";
}

inline std::string Manifest(const Screen& screen, const ViewSurface& surface, bool srgb,
                            const std::filesystem::path& picture) {
  std::ostringstream json;
  json.precision(9);
  json << "{\"menu\": " << TestSupport::JsonString(screen.menu.string())
       << ", \"colours\": " << TestSupport::JsonString(ResourceFile("Menus/_ColorVariables.xml").string())
       << ", \"fonts\": " << TestSupport::JsonString(ResourceFile("fonts/fonts.xml").string())
       << ", \"picture\": " << TestSupport::JsonString(picture.string()) << ", \"surface\": {\"width\": "
       << surface.width << ", \"height\": " << surface.height << ", \"aspect\": " << surface.aspect
       << ", \"pointsPerPixel\": [" << surface.pointToPixel.x << ", " << surface.pointToPixel.y << "]}"
       << ", \"clear\": [" << screen.clear.x << ", " << screen.clear.y << ", " << screen.clear.z << ", "
       << screen.clear.w << "], \"srgb\": " << (srgb ? "true" : "false") << ", \"layout\": {";
  const char* separator = "";
  for (const auto& [name, values] : screen.layout) {
    json << separator << TestSupport::JsonString(name) << ": [";
    for (std::size_t i = 0; i < values.size(); ++i)
      json << (i ? ", " : "") << "[" << TestSupport::JsonString(values[i].first) << ", " << values[i].second << "]";
    json << "]";
    separator = ", ";
  }
  json << "}, \"removed\": " << JsonNames(screen.removed) << ", \"hidden\": " << JsonNames(screen.hidden)
       << ", \"colour\": {";
  separator = "";
  for (const auto& [name, c] : screen.colours) {
    json << separator << TestSupport::JsonString(name) << ": [" << c.x << ", " << c.y << ", " << c.z << ", " << c.w
         << "]";
    separator = ", ";
  }
  json << "}, \"text\": {";
  separator = "";
  for (const auto& [name, text] : screen.texts) {
    json << separator << TestSupport::JsonString(name) << ": " << TestSupport::JsonString(text);
    separator = ", ";
  }
  json << "}, \"sample\": {";
  separator = "";
  for (const auto& [name, at] : screen.samples) {
    json << separator << TestSupport::JsonString(name) << ": [" << at.x << ", " << at.y << "]";
    separator = ", ";
  }
  json << "}, \"check\": " << JsonNames(screen.check) << "}";
  return json.str();
}

// Runs `script` (menu_screen.py) on a picture of a screen drawn on
// `surface` and parses its answer; the manifest is written beside the
// picture.
inline Verdicts CheckPicture(const Screen& screen, const ViewSurface& surface, bool srgb,
                             const std::filesystem::path& picture, const std::string& script) {
  Verdicts verdicts;
  std::filesystem::path manifest = picture;
  manifest.replace_extension(".json");
  TestSupport::WriteFileBytes(manifest, Manifest(screen, surface, srgb, picture));
  verdicts.results = TestSupport::RunVerdictScript(script, manifest);
  // Lines that are neither OK nor FAIL: the rectangles, or a traceback.
  std::istringstream lines(verdicts.results[""]);
  verdicts.results.erase("");
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string tag;
    std::string name;
    glm::ivec4 rect;
    if (fields >> tag >> name >> rect.x >> rect.y >> rect.z >> rect.w && tag == "RECT") {
      verdicts.rects[name] = rect;
    } else if (!line.empty()) {
      verdicts.other += line + "\n";
    }
  }
  return verdicts;
}

// Reads the view back and runs the script on it; `folder` keeps the
// picture and the manifest for a look after a failure.
inline Verdicts Check(const Screen& screen, VirtualDisplay& display, int view, const std::filesystem::path& folder) {
  const std::filesystem::path picture = folder / ("view" + std::to_string(view) + ".png");
  if (!SaveViewPng(display, view, picture)) {
    Verdicts verdicts;
    verdicts.other = "view " + std::to_string(view) + " could not be read back";
    return verdicts;
  }
  const VF::FBO* target = display.GetFrameBuffer(view);
  return CheckPicture(screen, display.GetSurface(view), target->m_sRGB, picture,
                      std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/menu_screen.py");
}

// The element's rectangle on the view's target in pixels from the top-left
// (x0, y0, x1, y1), from the layout of the last frame.
inline glm::ivec4 PixelRect(const VirtualDisplay& display, int view, const VF::GUI::Element& element) {
  const VF::GUI::LayoutInfo info = display.GetLayoutInfo(view);
  const float halfWidth = info.halfHeight * info.aspect;
  const auto px = [&](float x) { return (x + halfWidth) / (2.0f * halfWidth) * info.widthPixels; };
  const auto py = [&](float y) { return (info.halfHeight - y) / (2.0f * info.halfHeight) * info.heightPixels; };
  const glm::vec2 c = element.m_centre;
  const glm::vec2 h = element.m_halfSize;
  return {static_cast<int>(std::floor(px(c.x - h.x))), static_cast<int>(std::floor(py(c.y + h.y))),
          static_cast<int>(std::ceil(px(c.x + h.x))), static_cast<int>(std::ceil(py(c.y - h.y)))};
}

// What tesseract reads inside each rectangle (x0, y0, x1, y1 from the
// top-left) of a picture, one line each (scripts/read_boxes.py): a dark
// page of short words defeats its page analysis, a light word cut out on
// its own does not. `script` is read_boxes.py's path, for a program whose
// own scripts are elsewhere.
inline std::vector<std::string> ReadBoxesWith(const std::string& script, const std::filesystem::path& picture,
                                              const std::vector<glm::ivec4>& boxes) {
  std::string command = "/usr/bin/python3 " + script + " " + picture.string();
  for (const glm::ivec4& box : boxes) {
    command += " " + std::to_string(box.x) + " " + std::to_string(box.y) + " " + std::to_string(box.z) + " " +
               std::to_string(box.w);
  }
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  std::vector<std::string> read;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = output.substr(start, end - start);
    if (line.rfind("TEXT ", 0) == 0) read.push_back(line.substr(5));
  }
  return read;
}

inline std::vector<std::string> ReadBoxes(const std::filesystem::path& picture, const std::vector<glm::ivec4>& boxes) {
  return ReadBoxesWith(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/read_boxes.py", picture, boxes);
}

// Where a drawn label's ink lies on its view (x0, y0, x1, y1 from the
// top-left, as ReadBoxes takes it): its anchor and alignment, its measured
// size, a little room around.
inline glm::ivec4 LabelInkBox(const VF::GUI::Label& label) {
  TextEngine& engine = TextEngine::GetInstance();
  const glm::vec2 anchor(label.m_screenAnchor.x / label.m_unitsPerPixelX,
                         label.m_screenAnchor.y / label.m_unitsPerPixelY);
  const glm::vec2 size = glm::vec2(engine.MeasureText(label.GetText(), label.m_colour, label.m_fontStyle)) /
                         glm::vec2(label.m_pointsPerPixelX, label.m_pointsPerPixelY);
  const int a = label.m_alignment;
  float x0 = anchor.x;
  if ((a & VF::GUI::Label::k_hcenter) != 0) x0 -= size.x / 2.0f;
  if ((a & VF::GUI::Label::k_right) != 0) x0 -= size.x;
  float y0 = anchor.y - size.y;
  if ((a & VF::GUI::Label::k_vcenter) != 0) y0 = anchor.y - size.y / 2.0f;
  if ((a & VF::GUI::Label::k_top) != 0) y0 = anchor.y;
  const float pad = size.y * 0.3f;
  return glm::ivec4(static_cast<int>(std::max(0.0f, x0 - 6.0f)), static_cast<int>(std::max(0.0f, y0 - pad)),
                    static_cast<int>(x0 + size.x + 6.0f), static_cast<int>(y0 + size.y + pad));
}

// Every element the screen checks passed, and the script said nothing else.
inline void ExpectShown(const Screen& screen, const Verdicts& verdicts) {
  EXPECT_EQ(verdicts.other, "");
  for (const std::string& name : screen.check) {
    const auto found = verdicts.results.find(name);
    if (found == verdicts.results.end()) {
      ADD_FAILURE() << name << ": the script gave no verdict";
    } else {
      EXPECT_EQ(found->second, "OK") << name;
    }
  }
}

}  // namespace MenuScreen
