#pragma once
// A tool's tablet screen as GL holds it against scripts/screen_oracle.py's
// FreeType rendering of the lines it should show (72 dpi, 150 x 75, black,
// the line's style of fonts.xml, "Regular" unless it names another):
// every channel within 8 levels on 99 %
// of the pixels, and on 99 % of the pixels that either picture inks (a
// wrong digit is less than 1 % of the whole screen). The including program
// defines VOXMIRA_RESOURCES_DIR and its scripts folder holds the oracle.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include "support/glcontext.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "toolchain/components/tabletscreen.h"
#include "vfframework/vffbo.h"

namespace TabletScreenModel {

constexpr int k_width = TabletScreen::k_width;
constexpr int k_height = TabletScreen::k_height;

// One line: spans of text, each in a colour ("rrggbbaa", or null for the
// base colour white), at (x, y) points from the top left.
struct Line {
  std::vector<std::pair<std::string, const char*>> spans;
  int x = 0;
  int y = 0;
  // The font style by its name in fonts.xml.
  const char* style = "Regular";
};

// The screen's buffer: RGBA8, the bottom row first; empty before the first
// picture.
inline std::vector<std::uint8_t> Read(const TabletScreen& screen) {
  const VF::FBO* buffer = screen.GetBuffer();
  if (buffer == nullptr) return {};
  GLint before = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &before);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, buffer->m_id);
  std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, k_width, k_height);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(before));
  return pixels;
}

// The model's picture of the lines: RGBA8, the top row first.
inline std::vector<std::uint8_t> Model(const std::vector<Line>& lines) {
  TestSupport::TempDir scratch;
  Json::Value request;
  request["fonts"] = std::string(VOXMIRA_RESOURCES_DIR) + "/fonts/fonts.xml";
  request["fontFolder"] = "/usr/share/fonts/truetype/dejavu";
  request["width"] = k_width;
  request["height"] = k_height;
  request["dpi"] = 72;
  for (int c : {0, 0, 0, 255}) request["background"].append(c);
  request["out"] = (scratch / "screen.raw").string();
  for (const Line& l : lines) {
    Json::Value line;
    for (const auto& [text, colour] : l.spans) {
      Json::Value span(Json::arrayValue);
      span.append(text);
      span.append(colour != nullptr ? Json::Value(colour) : Json::Value());
      line["spans"].append(span);
    }
    line["style"] = l.style;
    line["position"].append(l.x);
    line["position"].append(l.y);
    line["local"] = true;
    request["lines"].append(line);
  }
  TestSupport::RunScriptOracle("screen_oracle.py", "screen", request);
  const std::string bytes = TestSupport::ReadFileBytes(scratch / "screen.raw");
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The screen's picture `actual` (as Read gives it) against the model.
inline void ExpectShows(const std::vector<std::uint8_t>& actual, const std::vector<Line>& lines) {
  ASSERT_EQ(actual.size(), static_cast<std::size_t>(k_width * k_height * 4)) << "no screen was rendered";
  const std::vector<std::uint8_t> expected = Model(lines);
  ASSERT_EQ(expected.size(), actual.size());
  int matching = 0, lit = 0, ink = 0, inkMatching = 0;
  for (int y = 0; y < k_height; ++y) {
    for (int x = 0; x < k_width; ++x) {
      const std::uint8_t* a = &actual[(static_cast<std::size_t>(k_height - 1 - y) * k_width + x) * 4];
      const std::uint8_t* e = &expected[(static_cast<std::size_t>(y) * k_width + x) * 4];
      bool close = true;
      for (int c = 0; c < 3; ++c) close = close && std::abs(int(a[c]) - int(e[c])) <= 8;
      const bool inked = (e[0] + e[1] + e[2]) > 60 || (a[0] + a[1] + a[2]) > 60;
      matching += close ? 1 : 0;
      lit += (e[0] + e[1] + e[2]) > 60 ? 1 : 0;
      ink += inked ? 1 : 0;
      inkMatching += inked && close ? 1 : 0;
    }
  }
  // A blank screen must not pass for a blank model.
  EXPECT_GT(lit, 60) << "the model shows no text";
  EXPECT_GE(matching, (k_width * k_height * 99 + 99) / 100)
      << matching << " of " << k_width * k_height << " pixels within 8 levels of the model";
  EXPECT_GE(inkMatching * 100, ink * 99) << inkMatching << " of the " << ink << " inked pixels within 8 levels";
}

}  // namespace TabletScreenModel
