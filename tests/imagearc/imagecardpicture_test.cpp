// What the user sees of a floating card: the application (its own full
// Core, a head-set state through a null head-set) draws a card whose
// picture is four flat-coloured quadrants; every pixel that a numpy model
// (scripts/card_model.py) puts inside the card, clear of its edges, shows
// the quadrant the model says, the picture's first row at the bottom.
// VOXMIRA_KEEP_SHOT names a folder to keep the picture in (raw RGBA).
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "imagearc/imagerender.h"
#include "support/programhome.h"
#include "vfframework/vftexture/vftexture.h"
#include "../vxapplication/roompicturetest.h"

namespace {

const bool k_programHome = TestSupport::UseProgramHome();

using ImageCardPictureTest = RoomPictureTest;

// Bottom left, bottom right, top left, top right, as the texture's rows run
// (its first row at the bottom).
constexpr std::array<std::array<int, 3>, 4> k_quadrants{{{220, 30, 30}, {30, 190, 40}, {40, 50, 220}, {230, 220, 40}}};

// A 64 x 32 picture of the four quadrants, nearest filtering.
VF::TexturePtr QuadrantTexture() {
  constexpr int w = 64;
  constexpr int h = 32;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto& c = k_quadrants[(x >= w / 2 ? 1 : 0) + (y >= h / 2 ? 2 : 0)];
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(c[0]);
      p[1] = static_cast<std::uint8_t>(c[1]);
      p[2] = static_cast<std::uint8_t>(c[2]);
      p[3] = 255;
    }
  }
  VF::TexturePtr texture = VF::Texture::Create();
  texture->Bind(0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  texture->Unbind();
  texture->m_width = w;
  texture->m_height = h;
  return texture;
}

// The quadrant whose colour the pixel is near, or -1.
int Quadrant(const std::uint8_t* p) {
  int best = -1;
  int bestDistance = 60 * 60 * 3;
  for (int q = 0; q < 4; ++q) {
    int d = 0;
    for (int k = 0; k < 3; ++k) d += (p[k] - k_quadrants[q][k]) * (p[k] - k_quadrants[q][k]);
    if (d < bestDistance) {
      bestDistance = d;
      best = q;
    }
  }
  return best;
}

Json::Value Array(const float* values, int count) {
  Json::Value a(Json::arrayValue);
  for (int k = 0; k < count; ++k) a.append(values[k]);
  return a;
}

TEST_F(ImageCardPictureTest, AFourQuadrantPictureLandsInsideTheProjectedCardTheRightWayUp) {
  // Cards are drawn only in a head-set state.
  m_core->GetVRSelector()->SetState(2);
  ASSERT_TRUE(m_core->GetVRSelector()->ShouldUseVirtualDisplay());
  Frame();
  const glm::vec3 eye = m_core->GetCamera()->GetEye();
  const glm::vec3 forward = m_core->GetCamera()->GetDirection();
  // A 200 x 100 picture at scale 2: a card 0.2 wide and 0.1 high, a little
  // turned, some 0.3 ahead of the eye.
  auto item = std::make_shared<ImageRender::Item>();
  item->SetType(ImageRender::k_typeMirror);
  item->SetTexture(QuadrantTexture(), glm::vec2(200.0f, 100.0f));
  item->SetScale(2.0f);
  const glm::mat4 frame = glm::rotate(glm::mat4(1.0f), glm::radians(12.0f), glm::vec3(0.0f, 0.0f, 1.0f));
  item->SetRotation(frame);
  const glm::vec3 position = eye + 0.2f * forward + glm::vec3(0.0f, 0.0f, 0.15f);
  item->SetPosition(position);
  m_core->GetImageRender()->AddItem(item);

  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < 2; ++i) pixels = Frame();
  Keep(pixels, "card.rgba");

  Json::Value request(Json::objectValue);
  Json::Value& card = request["card"];
  card["position"] = Array(glm::value_ptr(position), 3);
  card["frame"] = Array(glm::value_ptr(frame), 16);
  card["scale"] = 2.0;
  card["size"].append(200.0);
  card["size"].append(100.0);
  Json::Value& camera = request["camera"];
  const glm::vec3 up(0.0f, 0.0f, 1.0f);
  camera["eye"] = Array(glm::value_ptr(eye), 3);
  camera["forward"] = Array(glm::value_ptr(forward), 3);
  camera["up"] = Array(glm::value_ptr(up), 3);
  // A head-set state draws the window with the null head-set's own view.
  camera["tanUp"] = NullVR::k_tangent;
  camera["width"] = m_gl->Width();
  camera["height"] = m_gl->Height();
  request["margin"] = 0.06;
  const Json::Value model = TestSupport::RunScriptOracle("card_model.py", "", request);
  const Json::Value& inside = model["pixels"];
  ASSERT_GT(inside.size(), 2000u) << "the card is too small in the window to judge";

  std::array<int, 4> right{};
  std::array<int, 4> all{};
  for (const Json::Value& p : inside) {
    const int x = p[0].asInt();
    const int y = p[1].asInt();
    const int want = p[2].asInt();
    const std::uint8_t* at = &pixels[(static_cast<std::size_t>(y) * m_gl->Width() + x) * 4];
    ++all[want];
    if (Quadrant(at) == want) ++right[want];
  }
  const char* names[4] = {"bottom left", "bottom right", "top left", "top right"};
  for (int q = 0; q < 4; ++q) {
    EXPECT_GE(right[q], all[q] * 99 / 100) << names[q] << ": " << right[q] << " of " << all[q]
                                           << " pixels show its colour (card corners "
                                           << TestSupport::CompactJson(model["corners"]) << ")";
  }
}

}  // namespace
