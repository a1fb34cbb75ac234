// The HUD's screen from data.vf's "HUDTemplate.xml" driven through a Core
// of the session's managers, with an injected clock: which panels the
// screen shows and when it is rendered again, the recording timer and the
// microphone warning, the voice meter, the progress bar seen in the
// billboard the HUD queues, the message label's billboards, and the scale
// bar's placement (and a view without height).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>

#include "audio/audioscene.h"
#include "configsettings/configmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "support/flipmenuprobe.h"
#include "support/glframebuffer.h"
#include "support/scriptedalc.h"
#include "support/sessioncore.h"
#include "support/testproject.h"
#include "support/texturereadback.h"
#include "toolchain/toolchain.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguitrianglemesh.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/flipmenu.h"
#include "vrwidgets/vrselector.h"
#include "hudscreentest.h"
#include "support/narrationplayerprobe.h"

namespace {

using VF::GUI::Element;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;

const char* const k_named[] = {"MicOffIcon",   "GrabToMove",     "ProgressBar",     "ProgressBarOverlay",
                               "ProgressValue", "AvatarInMirror", "AvatarTextPanel", "PreviewText",
                               "WarningPanel", "RecordingPanel", "Timestamp",       "VoiceControl",
                               "MicDevice",    "bar1",           "bar2",            "bar3",
                               "bar4",         "bar5",           "HudTextPanel",    "HudText"};
const char* const k_hidden[] = {"MicOffIcon",     "GrabToMove",      "ProgressBar",  "ProgressBarOverlay",
                                "AvatarInMirror", "AvatarTextPanel", "WarningPanel", "RecordingPanel",
                                "VoiceControl",   "HudTextPanel"};

// The first value of a side as the layout holds it.
VF::GUI::LayoutValue FirstValue(const Element& element, LayoutSide side) {
  for (const VF::GUI::LayoutValue& value : element.m_layout) {
    if (value.side == side) return value;
  }
  return {};
}

TEST_F(HUDScreenTest, TheTemplateHoldsEveryNamedElementAndStartsWithThePanelsHidden) {
  for (const char* name : k_named) EXPECT_NE(Find(name), nullptr) << name;
  for (const char* name : k_hidden) EXPECT_FALSE(Visible(name)) << name;
  for (const char* name : {"PreviewText", "Timestamp", "MicDevice", "HudText"}) {
    EXPECT_NE(dynamic_cast<VF::GUI::Label*>(Find(name)), nullptr) << name << " shows text";
  }
  int width = 0;
  int height = 0;
  m_hud->GetRenderTarget()->GetSize(width, height);
  EXPECT_EQ(width, 1920);
  EXPECT_EQ(height, 1080);
  // The icons named by the screen and the message label came with data.vf.
  const VF::TexturePtr warning = TextureManager::GetInstance().GetTexture("warningIconRed.pvr", false);
  EXPECT_EQ(warning->GetWidth(), 128);
  EXPECT_EQ(TextureManager::GetInstance().GetTexture("micOffRed.pvr", false)->GetWidth(), 128);
}

TEST_F(HUDScreenTest, TheScreenIsRenderedOnlyWhileSomethingOnItChanges) {
  // Nothing to show: however many frames, no render.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(Frame()) << i;

  m_hud->DisplayText("Demo mode activated.", 3000, 1);
  m_hud->UpdateAvatarInMirror(1000);
  EXPECT_TRUE(Frame());
  EXPECT_TRUE(Visible("HudTextPanel"));
  EXPECT_EQ(Text("HudText"), "Demo mode activated.");
  EXPECT_TRUE(Visible("AvatarInMirror"));
  EXPECT_TRUE(Visible("AvatarTextPanel"));
  EXPECT_EQ(Text("PreviewText"), "Avatar Preview");

  // The preview's window closes first: one more render hides it.
  const struct {
    std::int64_t after;
    bool text, mirror;
  } steps[] = {{999, true, true}, {1000, true, false}, {2999, true, false}, {3000, false, false}};
  for (const auto& s : steps) {
    m_now = 1'000'000 + s.after;
    EXPECT_TRUE(Frame()) << s.after;
    EXPECT_EQ(Visible("HudTextPanel"), s.text) << s.after;
    EXPECT_EQ(Visible("AvatarInMirror"), s.mirror) << s.after;
    EXPECT_EQ(Visible("AvatarTextPanel"), s.mirror) << s.after;
  }
  // Everything is hidden again: the screen stays as it is.
  for (int i = 0; i < 5; ++i) {
    m_now += 1000;
    EXPECT_FALSE(Frame()) << i;
  }
  EXPECT_EQ(m_hud->GetScreenRenderCount(), 5);

  // A text panel of no duration is still taken by one render, then gone.
  m_hud->DisplayText("Saved", 0, 1);
  EXPECT_TRUE(Frame());
  EXPECT_FALSE(Visible("HudTextPanel"));
  EXPECT_FALSE(Frame());
}


TEST_F(HUDScreenTest, TheAvatarPreviewDrawsTheUsersFigureInTheirColour) {
  PlaceCamera();
  m_core->GetAudioScene()->SetInputLevel(4096);
  m_hud->UpdateAvatarInMirror(1000);
  auto* mirror = dynamic_cast<VF::GUI::TriangleMesh*>(Find("AvatarInMirror"));
  ASSERT_NE(mirror, nullptr) << "the preview is the template's triangle-mesh element";
  ASSERT_NE(mirror->GetRenderer(0), nullptr);
  const auto argb = static_cast<std::uint32_t>(ConfigManager::GetIntVariable("avatarColorARGB"));
  EXPECT_EQ(mirror->m_colour, glm::ivec3((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF));
  EXPECT_FLOAT_EQ(mirror->GetLevel(), 0.5f);
  // A second preview keeps the renderer it has.
  GeometryRenderer* first = mirror->GetRenderer(0);
  m_hud->UpdateAvatarInMirror(1000);
  EXPECT_EQ(mirror->GetRenderer(0), first);

  EXPECT_TRUE(Frame());
  // The figure lies in the preview's rectangle (70 % to 92 % across, 20 %
  // to 65 % down); the caption under it.
  EXPECT_GT(LitPixels(*m_hud->GetRenderTarget(), 0.70f, 0.92f, 0.20f, 0.65f), 100);
  EXPECT_GT(LitPixels(*m_hud->GetRenderTarget(), 0.70f, 0.92f, 0.66f, 0.72f), 100);
  m_now += 1000;
  EXPECT_TRUE(Frame());
  EXPECT_EQ(LitPixels(*m_hud->GetRenderTarget(), 0.0f, 1.0f, 0.0f, 1.0f), 0) << "the preview's window closed";
}

TEST_F(HUDScreenTest, TheTextPanelIsCentredAtItsPositionInScreenFractions) {
  // The screen is 1920 x 1080 pixels at 50 dpi: 2764.8 x 1555.2 points.
  const float screenW = 1920.0f * 72.0f / 50.0f;
  const float screenH = 1080.0f * 72.0f / 50.0f;
  const struct {
    glm::vec2 position;
  } cases[] = {{{0.0f, 0.0f}}, {{0.25f, 0.1f}}, {{-0.3f, -0.2f}}};
  Element* panel = Find("HudTextPanel");
  ASSERT_NE(panel, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.position.x) + ", " + std::to_string(c.position.y));
    m_hud->DisplayText("Demo mode activated.", 3000, c.position, 1);
    const float w = FirstValue(*panel, LayoutSide::Width).value;
    const float h = FirstValue(*panel, LayoutSide::Height).value;
    // The text measured in "Heading1" and grown by 100 both ways.
    EXPECT_GT(w, 200.0f);
    EXPECT_GT(h, 100.0f);
    const float centreX = FirstValue(*panel, LayoutSide::Left).value + w / 2.0f;
    const float centreY = FirstValue(*panel, LayoutSide::Top).value + h / 2.0f;
    // Right of and above the middle for positive fractions.
    EXPECT_NEAR(centreX, screenW / 2.0f + screenW * c.position.x, 1e-2f);
    EXPECT_NEAR(centreY, screenH / 2.0f - screenH * c.position.y, 1e-2f);
    EXPECT_EQ(FirstValue(*panel, LayoutSide::Left).unit, LayoutUnit::Pt);
  }
  EXPECT_EQ(TextEngine::GetInstance().GetDPI(), glm::ivec2(72, 72)) << "the engine's DPI is left as it was";
}

TEST_F(HUDScreenTest, HeadSetOnlyIconsFollowTheSessionAndTheFlipMenu) {
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  client->SetIsMuted(true);
  // On the desktop the muted icon and the grab hint never show.
  FlipMenuProbe::SetGrabToMove(m_core->GetFlipMenu(), true);
  EXPECT_FALSE(Frame());
  m_core->GetVRSelector()->SetState(2);
  EXPECT_TRUE(Frame());
  EXPECT_TRUE(Visible("MicOffIcon"));
  EXPECT_TRUE(Visible("GrabToMove"));
  EXPECT_FALSE(Frame()) << "nothing changed";
  // Mirror mode hides the grab hint.
  m_core->GetWorldState()->SetIsMirrorModeEnabled(true);
  EXPECT_TRUE(Frame());
  EXPECT_FALSE(Visible("GrabToMove"));
  EXPECT_TRUE(Visible("MicOffIcon"));
  client->SetIsMuted(false);
  EXPECT_TRUE(Frame());
  EXPECT_FALSE(Visible("MicOffIcon"));
  EXPECT_FALSE(Frame());
}

TEST_F(HUDScreenTest, TheRecordingTimerChangesColourAndTheMicrophoneWarningLatches) {
  const struct {
    float seconds;
    int level;
    const char* timer;
    bool warning;
  } steps[] = {
      {0.4f, 0, "<c#EEEEEEFF>0:00</c>", false},
      // Five seconds is not yet more than five.
      {5.9f, 0, "<c#EEEEEEFF>0:05</c>", false},
      {6.0f, 389, "<c#EEEEEEFF>0:06</c>", true},
      {59.99f, 0, "<c#EEEEEEFF>0:59</c>", true},
      // One sample at 390 shows the microphone works for the rest of it.
      {60.0f, 390, "<c#E89C38FF>1:00</c>", false},
      {89.5f, 0, "<c#E89C38FF>1:29</c>", false},
      {90.0f, 0, "<b><c#780000FF>1:30</c></b>", false},
  };
  for (const auto& s : steps) {
    Recording(s.seconds, s.level);
    EXPECT_TRUE(Frame()) << s.seconds << ": the timer runs";
    EXPECT_TRUE(Visible("RecordingPanel")) << s.seconds;
    EXPECT_EQ(Text("Timestamp"), s.timer) << s.seconds;
    EXPECT_EQ(Visible("WarningPanel"), s.warning) << s.seconds;
  }
  // The recording ends: the panel goes with one render, the latch is
  // cleared, and the next recording warns again.
  NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 0);
  EXPECT_TRUE(Frame());
  EXPECT_FALSE(Visible("RecordingPanel"));
  EXPECT_FALSE(Visible("WarningPanel"));
  EXPECT_FALSE(m_hud->GetSignalSeen());
  EXPECT_FALSE(Frame());
  Recording(7.0f, 0);
  EXPECT_TRUE(Frame());
  EXPECT_TRUE(Visible("WarningPanel"));
}

TEST_F(HUDScreenTest, TheVoicePanelShowsTheDeviceInsideItsParenthesesAndALevelMeter) {
  Toolchain::s_isListeningForVoiceCommand = true;
  AudioScene* audio = m_core->GetAudioScene();
  m_alc->currentInput = "Headset Microphone (USB Audio)";
  audio->SetInputLevel(2000);
  m_hud->DisplayText("Hidden while listening", 5000, 1);
  EXPECT_TRUE(Frame());
  EXPECT_TRUE(Visible("VoiceControl"));
  EXPECT_FALSE(Visible("HudTextPanel"));
  TextEngine& text = TextEngine::GetInstance();
  const int large = text.GetFontStyle("Large");
  EXPECT_EQ(Text("MicDevice"), text.GetWordWrappedString("USB Audio", 590, large));
  // Level 20: the bars are 20 x (2, 5, 9, 5, 2) points, within 10 to 90,
  // each centred on the meter's line.
  const float heights[5] = {40.0f, 90.0f, 90.0f, 90.0f, 40.0f};
  for (int i = 0; i < 5; ++i) {
    Element* bar = Find(("bar" + std::to_string(i + 1)).c_str());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(FirstValue(*bar, LayoutSide::Height).value, heights[i]) << i;
    EXPECT_EQ(FirstValue(*bar, LayoutSide::Height).unit, LayoutUnit::Pt) << i;
    EXPECT_EQ(FirstValue(*bar, LayoutSide::Top).value, -heights[i] / 2.0f) << i;
  }
  // Silence: the level falls at twice itself per second (at least 15).
  audio->SetInputLevel(0);
  m_hud->Update(0.5f);
  EXPECT_FLOAT_EQ(m_hud->GetVoiceLevel(), 20.0f - 0.5f * 40.0f);
  m_hud->Update(0.1f);
  EXPECT_FLOAT_EQ(m_hud->GetVoiceLevel(), 0.01f) << "a level below the stored one falls, then the floor of 1 x 0.01";
  EXPECT_EQ(FirstValue(*Find("bar3"), LayoutSide::Height).value, 10.0f);

  // A name without parentheses is shown as it is.
  m_alc->currentInput = "Built-in Microphone";
  EXPECT_TRUE(Frame());
  EXPECT_EQ(Text("MicDevice"), text.GetWordWrappedString("Built-in Microphone", 590, large));
  Toolchain::s_isListeningForVoiceCommand = false;
  EXPECT_TRUE(Frame());
  EXPECT_FALSE(Visible("VoiceControl"));
  EXPECT_TRUE(Visible("HudTextPanel")) << "the text's window is still open";
}

// A panel's rectangle in the HUD's pixels, rows counted from the bottom.
struct PixelBox {
  float left, right, bottom, top;
  float CentreX() const { return (left + right) / 2.0f; }
  float CentreY() const { return (bottom + top) / 2.0f; }
};
PixelBox PixelBoxOf(const Element& element) {
  const glm::vec2 unitsPerPixel = element.m_halfSize / element.m_halfSizePixels;
  const glm::vec2 centre = element.m_centre / unitsPerPixel + glm::vec2(960.0f, 540.0f);
  return {centre.x - element.m_halfSizePixels.x, centre.x + element.m_halfSizePixels.x,
          centre.y - element.m_halfSizePixels.y, centre.y + element.m_halfSizePixels.y};
}

// The bounds of the text's pixels (near white on every channel) around a
// panel: within the panel's own width either side and 15 pixels above and
// below (less than the gap to the panel stacked next to it, more than half
// a line), leaving out the rectangles of the panel's icons.
PixelBox TextAround(const std::vector<std::uint8_t>& pixels, const PixelBox& panel,
                    const std::vector<PixelBox>& icons) {
  const float marginX = panel.right - panel.left;
  const float marginY = 15.0f;
  PixelBox found{1e9f, -1e9f, 1e9f, -1e9f};
  for (int row = 0; row < 1080; ++row) {
    if (row < panel.bottom - marginY || row > panel.top + marginY) continue;
    for (int x = 0; x < 1920; ++x) {
      if (x < panel.left - marginX || x > panel.right + marginX) continue;
      const std::uint8_t* p = &pixels[(static_cast<std::size_t>(row) * 1920 + x) * 4];
      if (p[3] == 0 || p[0] < 180 || p[1] < 180 || p[2] < 180) continue;
      bool inIcon = false;
      for (const PixelBox& icon : icons) {
        inIcon = inIcon || (x >= icon.left && x <= icon.right && row >= icon.bottom && row <= icon.top);
      }
      if (inIcon) continue;
      found = {std::min(found.left, x + 0.0f), std::max(found.right, x + 1.0f), std::min(found.bottom, row + 0.0f),
               std::max(found.top, row + 1.0f)};
    }
  }
  return found;
}

// What a person reads on the HUD sits inside the panel drawn for it: the
// recording timer in the middle of the room right of its dot, the warning
// in the middle of its panel's height, the voice panel's title and
// microphone centred across it (each label centres its text on its
// rectangle's corner, so a rectangle that spans its panel put half the
// text past the panel's left edge).
TEST_F(HUDScreenTest, EachPanelsTextIsDrawnInsideItsPanel) {
  // 50 dpi: a point is 50 / 72 of a pixel.
  const float pixelsPerPoint = 50.0f / 72.0f;
  struct Case {
    const char* panel;
    const char* icon;
    // Where the text's middle belongs, as insets into the panel in
    // points, and whether it is centred across that room.
    float insetLeft, insetRight;
    bool centredAcross;
  };
  const auto check = [&](const std::vector<Case>& cases) {
    std::vector<std::uint8_t> pixels(1920u * 1080u * 4u);
    m_hud->GetRenderTarget()->BindRead();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 1920, 1080, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.panel);
      ASSERT_TRUE(Visible(c.panel));
      const PixelBox panel = PixelBoxOf(*Find(c.panel));
      std::vector<PixelBox> icons;
      if (c.icon != nullptr) icons.push_back(PixelBoxOf(*Find(c.icon)));
      const PixelBox text = TextAround(pixels, panel, icons);
      ASSERT_LT(text.left, text.right) << "no text drawn near the panel";
      EXPECT_GE(text.left, panel.left + c.insetLeft * pixelsPerPoint - 1.0f);
      EXPECT_LE(text.right, panel.right - c.insetRight * pixelsPerPoint + 1.0f);
      EXPECT_GE(text.bottom, panel.bottom);
      EXPECT_LE(text.top, panel.top);
      if (c.centredAcross) {
        const float middle =
            (panel.left + c.insetLeft * pixelsPerPoint + panel.right - c.insetRight * pixelsPerPoint) / 2.0f;
        EXPECT_NEAR(text.CentreX(), middle, 3.0f);
      }
      if (c.icon != nullptr) {
        // One line, centred on the panel's height within its glyphs' tails.
        EXPECT_NEAR(text.CentreY(), panel.CentreY(), 4.0f);
      }
    }
  };
  // Six silent seconds of a recording bring the microphone warning.
  Recording(0.4f, 0);
  ASSERT_TRUE(Frame());
  Recording(6.0f, 0);
  ASSERT_TRUE(Frame());
  check({{"RecordingPanel", "RecordingDot", 100.0f, 20.0f, true}, {"WarningPanel", "WarningIcon", 130.0f, 20.0f, false}});
  Recording(0.0f, 0);
  NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 0);
  Toolchain::s_isListeningForVoiceCommand = true;
  m_alc->currentInput = "Headset Microphone (USB Audio)";
  m_core->GetAudioScene()->SetInputLevel(2000);
  ASSERT_TRUE(Frame());
  check({{"VoiceControl", nullptr, 0.0f, 0.0f, true}});
}

// The sRGB encoding that the window's framebuffer applies on write (the
// test's target is a linear RGBA8 one).
int Encode(std::uint8_t linear) {
  const double c = linear / 255.0;
  const double s = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
  return static_cast<int>(std::lround(s * 255.0));
}

// The pixels of a read-back row that show the progress bar's fill colour
// ("$Accent", 52, 152, 219, as the window would show it): the first and
// last such column of the row with the most of them, as fractions of the
// width, or -1 when there are none.
struct Span {
  float first = -1.0f;
  float last = -1.0f;
};
Span AccentSpan(const std::vector<std::uint8_t>& pixels, int width, int height) {
  Span best;
  int bestCount = 0;
  for (int row = 0; row < height; ++row) {
    int count = 0;
    int first = -1;
    int last = -1;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = &pixels[(static_cast<std::size_t>(row) * width + x) * 4];
      if (std::abs(Encode(p[0]) - 52) < 12 && std::abs(Encode(p[1]) - 152) < 12 && std::abs(Encode(p[2]) - 219) < 12) {
        ++count;
        if (first < 0) first = x;
        last = x;
      }
    }
    if (count > bestCount) {
      bestCount = count;
      best.first = (first + 0.5f) / width;
      best.last = (last + 0.5f) / width;
    }
  }
  return best;
}

TEST_F(HUDScreenTest, TheProgressBarIsSeenFillingInTheHUDBillboard) {
  PlaceCamera();
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  constexpr int k_width = 320;
  constexpr int k_height = 180;
  const struct {
    float fraction;
    float last;  // the fill ends at 25 % + fraction x 50 % of the screen
  } cases[] = {{1.0f, 0.75f}, {0.5f, 0.5f}};
  m_hud->OpenProgressBar();
  EXPECT_TRUE(Visible("ProgressBar"));
  EXPECT_TRUE(Visible("ProgressBarOverlay"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fraction);
    m_hud->UpdateProgressBar(c.fraction);
    EXPECT_EQ(FirstValue(*Find("ProgressValue"), LayoutSide::Width).value, c.fraction * 100.0f);
    EXPECT_TRUE(Frame()) << "an open progress bar is rendered every frame";
    renderer->Clear(false);
    m_hud->Draw();
    // Only the screen's quad: three corners in front of the head, the
    // render target's texture, drawn over everything.
    const std::vector<AlphaPlaneRecord>& quads = renderer->GetFlaggedBillboards();
    ASSERT_EQ(quads.size(), 3u);
    EXPECT_EQ(quads[0].texture, m_hud->GetRenderTarget()->m_colorTexture);
    EXPECT_EQ(quads[0].ignoreDepth, 1);
    const glm::vec3 corners[3] = {{-0.0889f, 0.1f, -0.05f}, {0.0889f, 0.1f, -0.05f}, {-0.0889f, 0.1f, 0.05f}};
    for (int i = 0; i < 3; ++i) {
      const glm::vec3 at = renderer->GetVertices()[static_cast<std::size_t>(quads[i].vertex)].position;
      EXPECT_NEAR(glm::length(at - corners[i]), 0.0f, 1e-5f) << i;
    }

    TestSupport::GlFramebuffer target(k_width, k_height);
    ASSERT_TRUE(target.Complete());
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    renderer->Draw(m_core->GetCamera());
    renderer->DrawOverlays(m_core->GetCamera());
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(k_width) * k_height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, k_width, k_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    const Span span = AccentSpan(pixels, k_width, k_height);
    EXPECT_NEAR(span.first, 0.25f, 0.02f);
    EXPECT_NEAR(span.last, c.last, 0.02f);
  }
  m_hud->CloseProgressBar();
  EXPECT_FALSE(Visible("ProgressBar"));
  EXPECT_EQ(FirstValue(*Find("ProgressValue"), LayoutSide::Width).value, 0.0f);
  // Nothing else is shown: the screen is neither rendered again nor queued.
  EXPECT_FALSE(Frame());
  renderer->Clear(false);
  m_hud->Draw();
  EXPECT_TRUE(renderer->GetFlaggedBillboards().empty());
}

TEST_F(HUDScreenTest, AMessageAloneQueuesItsLabelAndIconButNotTheScreen) {
  PlaceCamera();
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  m_hud->Update(0.0f);
  m_hud->ShowMessage("Saved", 1500);
  renderer->Clear(false);
  m_hud->Draw();
  const std::vector<AlphaPlaneRecord>& quads = renderer->GetFlaggedBillboards();
  ASSERT_EQ(quads.size(), 6u);
  // The label is the factory's texture of the message's text (a text it
  // holds comes back as it is, whatever else is asked).
  const VF::TexturePtr label =
      m_core->GetLabelTextureFactory()->GetLabelTexture("Saved", glm::vec4(0.0f), glm::vec4(0.0f), 0, {1, 1}, false);
  EXPECT_EQ(quads[0].texture, label);
  const TestSupport::TextureTexels message = TestSupport::ReadTextureRGBA(*label);
  const glm::ivec2 measured =
      TextEngine::GetInstance().MeasureText("Saved", glm::ivec4(255), TextEngine::GetInstance().GetFontStyle("Large"));
  EXPECT_EQ(glm::ivec2(message.width, message.height), measured + glm::ivec2(20, 20));
  // The label carries its size and centre; the icon its side and no centre.
  EXPECT_EQ(quads[0].rectangle, glm::ivec4(message.width, message.height, message.width / 2, message.height / 2));
  EXPECT_EQ(quads[3].texture, TextureManager::GetInstance().GetTexture("warningIconRed.pvr", false));
  for (const AlphaPlaneRecord& quad : quads) {
    EXPECT_NE(quad.texture, m_hud->GetRenderTarget()->m_colorTexture);
    const GeometryVertex& vertex = renderer->GetVertices()[static_cast<std::size_t>(quad.vertex)];
    EXPECT_EQ(vertex.colour[0], 60);
    EXPECT_EQ(vertex.colour[3], 100);
  }
  // Half a metre in front of the head, the icon's right edge on the
  // label's left one.
  const glm::vec3 first = renderer->GetVertices()[static_cast<std::size_t>(quads[0].vertex)].position;
  const glm::vec3 iconSecond = renderer->GetVertices()[static_cast<std::size_t>(quads[4].vertex)].position;
  EXPECT_NEAR(first.y, 0.5f, 1e-5f);
  EXPECT_NEAR(iconSecond.x, first.x, 1e-5f);

  // With the progress bar open the screen follows the label.
  m_hud->OpenProgressBar();
  renderer->Clear(false);
  m_hud->Draw();
  ASSERT_EQ(renderer->GetFlaggedBillboards().size(), 9u);
  EXPECT_EQ(renderer->GetFlaggedBillboards()[6].texture, m_hud->GetRenderTarget()->m_colorTexture);
  m_hud->CloseProgressBar();

  // Past its window nothing is queued at all.
  m_now += 1500;
  renderer->Clear(false);
  m_hud->Draw();
  EXPECT_TRUE(renderer->GetFlaggedBillboards().empty());
  // A status message outside a message's window is not shown either.
  m_hud->ShowStatusMessage("12 cells");
  m_hud->Draw();
  EXPECT_TRUE(renderer->GetFlaggedBillboards().empty());
}

TEST_F(HUDScreenTest, InTheHeadSetThePanelIsLargerAndTrailsTheHeadsTurns) {
  PlaceCamera();
  m_core->GetVRSelector()->SetState(2);
  m_hud->Update(0.1f);
  // The first frame takes the camera's pose as it is.
  EXPECT_NEAR(glm::length(glm::vec3(m_hud->GetPlacement()[2]) - glm::vec3(0.0f, -1.0f, 0.0f)), 0.0f, 1e-5f);
  m_hud->DisplayText("Look here", 5000, 1);
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  renderer->Clear(false);
  m_hud->Draw();
  const std::vector<AlphaPlaneRecord>& quads = renderer->GetFlaggedBillboards();
  ASSERT_EQ(quads.size(), 3u);
  // Half 0.444 x 0.25 at 0.7 in front of the head.
  const glm::vec3 corners[3] = {{-0.444f, 0.7f, -0.25f}, {0.444f, 0.7f, -0.25f}, {-0.444f, 0.7f, 0.25f}};
  for (int i = 0; i < 3; ++i) {
    const glm::vec3 at = renderer->GetVertices()[static_cast<std::size_t>(quads[i].vertex)].position;
    EXPECT_NEAR(glm::length(at - corners[i]), 0.0f, 1e-5f) << i;
  }

  // The head turns a quarter to the right (+x): with 0.1 s the panel turns
  // half of it (t = 5 dt), its translation dropped.
  VF::Camera* camera = m_core->GetCamera();
  camera->SetEye({0.0f, 0.0f, 1.5f});
  camera->SetDirection({1.0f, 0.0f, 0.0f});
  camera->Update();
  m_hud->Update(0.1f);
  const glm::vec3 forward = -glm::vec3(m_hud->GetPlacement()[2]);
  EXPECT_NEAR(glm::length(forward - glm::normalize(glm::vec3(1.0f, 1.0f, 0.0f))), 0.0f, 1e-4f);
  EXPECT_EQ(glm::vec3(m_hud->GetPlacement()[3]), glm::vec3(0.0f));
  // A long frame catches up at once; on the desktop the panel follows the
  // camera directly.
  m_hud->Update(0.5f);
  EXPECT_NEAR(glm::length(-glm::vec3(m_hud->GetPlacement()[2]) - glm::vec3(1.0f, 0.0f, 0.0f)), 0.0f, 1e-4f);
  m_core->GetVRSelector()->SetState(0);
  camera->SetDirection({0.0f, 1.0f, 0.0f});
  camera->Update();
  m_hud->Update(0.01f);
  EXPECT_EQ(m_hud->GetPlacement(), camera->GetInverseView());
}

TEST_F(HUDScreenTest, TheFadeDarkensTheWholeViewByItsAlpha) {
  PlaceCamera();
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  constexpr int k_side = 32;
  // Alpha 0.5 over white gives 1 - 127/255; beyond 1 it is black, below 0 clear.
  const struct {
    float alpha;
    int expected;
  } cases[] = {{0.5f, 255 - 127}, {1.0f, 0}, {3.0f, 0}, {-1.0f, 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alpha);
    renderer->Clear(false);
    m_hud->DrawFade(c.alpha);
    ASSERT_EQ(renderer->GetFlaggedBillboards().size(), 3u);
    EXPECT_EQ(renderer->GetFlaggedBillboards()[0].texture, m_hud->GetFadeTexture());
    TestSupport::GlFramebuffer target(k_side, k_side);
    ASSERT_TRUE(target.Complete());
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    renderer->Draw(m_core->GetCamera());
    renderer->DrawOverlays(m_core->GetCamera());
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(k_side) * k_side * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, k_side, k_side, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    for (const int at : {0, k_side / 2 * (k_side + 1), k_side * k_side - 1}) {
      EXPECT_NEAR(pixels[static_cast<std::size_t>(at) * 4], c.expected, 2) << at;
    }
  }
  glClearColor(0, 0, 0, 0);
}

TEST_F(HUDScreenTest, TheScaleBarSitsInTheViewsLowerCornerAndNotInAViewWithoutHeight) {
  PlaceCamera();
  TestSupport::TestProject project(m_core.get());
  m_core->SetProject(&project);
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  ScaleBar& bar = m_hud->GetScaleBar();
  ASSERT_TRUE(bar.SetLength(0.00123, false));
  ASSERT_NE(bar.GetLabelTexture(), nullptr);
  EXPECT_GT(bar.GetLabelSize().x, 0);
  {
    // White digits on a transparent ground, so that the bar's colour tints
    // the digits alone (a white ground would hide them).
    const TestSupport::TextureTexels label = TestSupport::ReadTextureRGBA(*bar.GetLabelTexture());
    ASSERT_EQ(glm::ivec2(label.width, label.height), bar.GetLabelSize());
    int ink = 0;
    for (int y = 0; y < label.height; ++y) {
      for (int x = 0; x < label.width; ++x) {
        const std::uint8_t* t = label.At(x, y);
        if (t[3] > 128) {
          ++ink;
          EXPECT_GE(t[0], 128) << x << "," << y;
        }
      }
    }
    EXPECT_GT(ink, 20) << "the digits are drawn";
    for (const glm::ivec2 corner : {glm::ivec2(0, 0), glm::ivec2(label.width - 1, label.height - 1)})
      EXPECT_EQ(label.At(corner.x, corner.y)[3], 0) << corner.x << "," << corner.y;
  }

  // A 0-high view (a minimised window) has no aspect: nothing is queued.
  for (const glm::ivec2 size : {glm::ivec2(640, 0), glm::ivec2(0, 480)}) {
    glViewport(0, 0, size.x, size.y);
    renderer->Clear(false);
    m_hud->DrawScaleBar();
    EXPECT_TRUE(renderer->GetVertices().empty()) << size.x << " x " << size.y;
  }

  glViewport(0, 0, 640, 480);
  renderer->Clear(false);
  m_hud->DrawScaleBar();
  ASSERT_EQ(renderer->GetVertices().size(), 3u);
  ASSERT_EQ(renderer->GetLineIndices().size(), 2u);
  ASSERT_EQ(renderer->GetBillboards().size(), 1u);
  const glm::ivec2 labelSize = bar.GetLabelSize();
  EXPECT_EQ(renderer->GetBillboards()[0].rectangle, glm::ivec4(labelSize, labelSize / 2));
  // n = 0.08, G = n tan 30, H = 0.95 G, G2 = (4/3) G - 0.05 G; the camera's
  // right is +x, up +z, back -y.
  const double n = 0.08;
  const double g = n * 0.5773502691896258;
  const double g2 = 4.0 / 3.0 * g - 0.05 * g;
  const glm::vec3 p0 = renderer->GetVertices()[0].position;
  EXPECT_NEAR(p0.x, -g2, 1e-6);
  EXPECT_NEAR(p0.y, n, 1e-6);
  EXPECT_NEAR(p0.z, -0.95 * g, 1e-6);
  // 20 um shown for 18.45: the bar is 20 / 18.45 of 0.015 long, to the right.
  const glm::vec3 p1 = renderer->GetVertices()[1].position;
  EXPECT_NEAR(p1.x - p0.x, 20.0 / 18.45 * 0.015, 1e-6);
  EXPECT_EQ(renderer->GetVertices()[0].colour[0], 220);

  // Green screen: a dark bar on the flat background when it is bright.
  const int savedSkybox = ConfigManager::GetIntVariable("skyboxID");
  ConfigManager::SetIntVariable("skyboxID", -2);
  renderer->Clear(false);
  m_hud->DrawScaleBar();
  ASSERT_FALSE(renderer->GetVertices().empty());
  EXPECT_EQ(renderer->GetVertices()[0].colour[0], 0);
  ConfigManager::SetIntVariable("skyboxID", savedSkybox);

  // A project with no project file of its own: the label is dropped, and
  // the same length does not bring it back.
  m_hud->UpdateScaleBar();
  EXPECT_EQ(bar.GetLabelTexture(), nullptr);
  EXPECT_FALSE(bar.SetLength(0.00123, false));
  renderer->Clear(false);
  m_hud->DrawScaleBar();
  EXPECT_TRUE(renderer->GetVertices().empty());
  m_core->SetProject(nullptr);
  renderer->Clear(false);
  m_hud->DrawScaleBar();
  EXPECT_TRUE(renderer->GetVertices().empty()) << "no main project, no scale bar";
}

}  // namespace
