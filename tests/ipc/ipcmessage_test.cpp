// The message command over the started application's socket: the text the
// head-up display shows (its own text and the "HudText" label's), wrapped
// at 500 pixels in "Large" and its panel sized in "Heading1", against
// scripts/hud_message.py, which measures with FreeType's Python binding on
// the font file and the style sizes the engine read from its archive; the
// panel drawn into the HUD's render target; and the text gone once 15 s of
// the HUD's clock (the steady clock in the application) have passed.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <glm/common.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hud/hud.h"
#include "ipc/ipccommand.h"
#include "ipcappclient.h"
#include "support/testfiles.h"
#include "vfframework/vffbo.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

namespace fs = std::filesystem;
using IpcAppTest::Lines;
using VF::GUI::LayoutSide;

constexpr std::uint32_t k_message = static_cast<std::uint32_t>(IpcCommandId::DisplayMessage);
// The HUD's render target and the DPI it lays its screen out at (Core's).
constexpr int k_hudWidth = 1920;
constexpr int k_hudHeight = 1080;
constexpr int k_hudDpi = 50;

float LayoutOf(const VF::GUI::Element& element, LayoutSide side) {
  for (const VF::GUI::LayoutValue& value : element.m_layout)
    if (value.side == side) return value.value;
  return -1.0f;
}

// What the HUD's render target holds: pixels drawn at all (alpha), and
// near-white ones (the text's ink), inside and outside a rectangle of
// pixels from the top left.
struct Coverage {
  int drawnInside = 0;
  int drawnOutside = 0;
  int inkInside = 0;
  int inkOutside = 0;
  int area = 0;
  // The near-white pixels' box, from the top left, inclusive (right below
  // left when there are none).
  glm::ivec4 ink{k_hudWidth, k_hudHeight, -1, -1};
};

Coverage Cover(VF::FBO& target, int left, int top, int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(k_hudWidth) * k_hudHeight * 4);
  target.BindRead();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, k_hudWidth, k_hudHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  Coverage c;
  c.area = width * height;
  for (int row = 0; row < k_hudHeight; ++row) {
    const int fromTop = k_hudHeight - 1 - row;
    for (int x = 0; x < k_hudWidth; ++x) {
      const std::uint8_t* p = &pixels[(static_cast<std::size_t>(row) * k_hudWidth + x) * 4];
      const bool inside = x >= left && x < left + width && fromTop >= top && fromTop < top + height;
      const bool drawn = p[3] > 0;
      const bool ink = drawn && p[0] >= 200 && p[1] >= 200 && p[2] >= 200;
      (inside ? c.drawnInside : c.drawnOutside) += drawn;
      (inside ? c.inkInside : c.inkOutside) += ink;
      if (ink)
        c.ink = glm::ivec4(glm::min(glm::ivec2(c.ink), glm::ivec2(x, fromTop)),
                           glm::max(glm::ivec2(c.ink.z, c.ink.w), glm::ivec2(x, fromTop)));
    }
  }
  return c;
}

class IpcMsg : public IpcAppGlTest {
 protected:
  // A frame first, as a running application has drawn: before it the text
  // engine has no DPI at all.
  void SetUp() override {
    IpcAppGlTest::SetUp();
    if (HasFatalFailure()) return;
    Frame();
    m_dpis.clear();
  }
  // The text engine's DPI when each frame begins: the message is wrapped
  // among the frame's first jobs, at whatever DPI the frame before left.
  void BeforeFrame() override {
    const glm::ivec2 dpi = TextEngine::GetInstance().GetDPI();
    m_dpis.insert({dpi.x, dpi.y});
  }

  HUD* Hud() { return m_core->GetHUD(); }
  VF::GUI::Element* Find(const char* name) { return VF::GUI::FindChild(Hud()->GetScreen(), name); }
  std::string LabelText() {
    const auto* label = dynamic_cast<const VF::GUI::Label*>(Find("HudText"));
    return label != nullptr ? label->GetText() : "(no HudText label)";
  }
  bool PanelVisible() {
    const VF::GUI::Element* panel = Find("HudTextPanel");
    return panel != nullptr && panel->m_visible;
  }
  // The panel's layout in points: left, top, width, height.
  std::vector<float> Panel() {
    const VF::GUI::Element* panel = Find("HudTextPanel");
    if (panel == nullptr) return {};
    return {LayoutOf(*panel, LayoutSide::Left), LayoutOf(*panel, LayoutSide::Top), LayoutOf(*panel, LayoutSide::Width),
            LayoutOf(*panel, LayoutSide::Height)};
  }
  // The HUD target's pixels about the panel (its points at the HUD's DPI).
  Coverage PanelCoverage(const std::vector<float>& panel) {
    const float scale = static_cast<float>(k_hudDpi) / 72.0f;
    return Cover(*Hud()->GetRenderTarget(), static_cast<int>(panel[0] * scale) - 2,
                 static_cast<int>(panel[1] * scale) - 2, static_cast<int>(panel[2] * scale) + 4,
                 static_cast<int>(panel[3] * scale) + 4);
  }

  // fonts.xml and the faces the engine reads, copied out of its archive.
  fs::path ExtractFonts() {
    const fs::path folder = m_dir / "fonts";
    fs::create_directories(folder);
    for (const char* name : {"fonts.xml", "DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                             "DejaVuSans-BoldOblique.ttf"}) {
      const VF::FileHandle file = VF::FileSystem::OpenFile(std::string("fonts/") + name);
      EXPECT_TRUE(file.Valid()) << name << " is not in the archive";
      if (file.Valid()) TestSupport::WriteFileBytes(folder / name, file.ReadAll());
    }
    return folder;
  }

  std::set<std::pair<int, int>> m_dpis;
  TestSupport::TempDir m_dir;
};

struct MessageCase {
  const char* name;
  const char* text;
};

// Each message shown: the text cut at its line breaks and wrapped as the
// HUD draws it; the panel sized to it; the panel drawn into the HUD's
// target with the text's ink centred on it, as wide as its widest line.
TEST_F(IpcMsg, Wrapped) {
  const MessageCase cases[] = {
      {"two-lines",
       "Welcome to the imaging facility. Today we look at the zebrafish heart from the inside, chamber by "
       "chamber\nPlease put on your headset and wait for the host to begin the tour of the data"},
      {"crlf", "Recorded this morning in the lab\r\nShown this afternoon to the class"},
      {"wide-lines",
       "The zebrafish heart beats about twice a second at the temperature of the tank, and each chamber fills and "
       "empties in turn while the valves between them open and close"},
      {"one-word-too-wide", "See https://example.org/a/rather/long/path/that/cannot/fit/on/any/line/of/the/panel now"},
      {"short", "Lunch"},
  };
  std::ostringstream description;
  std::vector<std::string> written;
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AskLines(k_message, c.text), Lines{"Message displayed."});
    const std::string shown = Hud()->GetText();
    const std::vector<float> panel = Panel();
    ASSERT_EQ(panel.size(), 4u) << "no HudTextPanel";
    Frame();
    EXPECT_TRUE(PanelVisible());
    const Coverage cover = PanelCoverage(panel);
    EXPECT_GT(cover.drawnInside, cover.area * 8 / 10) << "the panel's ground is missing";
    EXPECT_GT(cover.inkInside + cover.inkOutside, 20) << "no text on the HUD";
    std::ostringstream entry;
    entry << "{\"name\": " << TestSupport::JsonString(c.name) << ", \"message\": \"" << TestSupport::LowerHex(c.text)
          << "\", \"hudText\": \"" << TestSupport::LowerHex(shown) << "\", \"labelText\": \""
          << TestSupport::LowerHex(LabelText()) << "\", \"panel\": [" << panel[0] << ", " << panel[1] << ", "
          << panel[2] << ", " << panel[3] << "], \"ink\": [" << cover.ink.x << ", " << cover.ink.y << ", "
          << cover.ink.z << ", " << cover.ink.w << "]}";
    written.push_back(entry.str());
  }
  // Whatever DPI the frames leave the text engine at, the text is wrapped
  // as the HUD draws it.
  ASSERT_EQ(m_dpis.size(), 1u) << "the text engine's DPI changed between frames";
  description << "{\"fonts\": " << TestSupport::JsonString(ExtractFonts().string())
              << ", \"wrapStyle\": \"Heading1\", \"panelStyle\": \"Heading1\", \"wrapDpi\": " << k_hudDpi
              << ", \"hudDpi\": " << k_hudDpi << ", \"width\": 500, \"screen\": [" << k_hudWidth << ", " << k_hudHeight
              << "], \"cases\": [";
  for (std::size_t i = 0; i < written.size(); ++i) description << (i ? ", " : "") << written[i];
  description << "]}";
  const fs::path manifest = m_dir / "cases.json";
  TestSupport::WriteFileBytes(manifest, description.str());
  const std::map<std::string, std::string> verdicts =
      TestSupport::RunVerdictScript(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/hud_message.py", manifest);
  for (const MessageCase& c : cases) {
    const auto found = verdicts.find(c.name);
    EXPECT_TRUE(found != verdicts.end() && found->second == "OK")
        << c.name << ": " << (found != verdicts.end() ? found->second : "no verdict") << "\n"
        << (verdicts.count("") ? verdicts.at("") : "");
  }
}

// The panel shows for 15 s of the HUD's clock from the message, then the
// HUD's target is empty: a frame whose whole drawing lies before 15 s after
// the command was sent shows it, one that starts 15 s after the answer came
// does not, and frames near both ends pin the time to within half a second.
TEST_F(IpcMsg, Clock) {
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  const Clock::time_point sent = Clock::now();
  ASSERT_EQ(AskLines(k_message, "Back in fifteen seconds"), Lines{"Message displayed."});
  const Clock::time_point answered = Clock::now();
  const std::vector<float> panel = Panel();
  ASSERT_EQ(panel.size(), 4u);
  const Clock::time_point shownUntil = sent + milliseconds(15000);
  const Clock::time_point goneFrom = answered + milliseconds(15000);
  bool seenLate = false;
  bool goneEarly = false;
  int shownFrames = 0;
  int goneFrames = 0;
  // Half a second back, so that the first frame is looked at: from
  // time_point::min() the difference overflowed, no frame before the last
  // 0.6 s was looked at, and frames slower than 55 ms under load left too
  // few of them.
  Clock::time_point lastLook = answered - milliseconds(500);
  while (Clock::now() < goneFrom + milliseconds(600)) {
    const Clock::time_point before = Clock::now();
    Frame();
    const Clock::time_point after = Clock::now();
    const bool nearEnd = after > shownUntil - milliseconds(600);
    if (!nearEnd && after - lastLook < milliseconds(500)) {
      std::this_thread::sleep_for(milliseconds(20));
      continue;
    }
    lastLook = after;
    if (after < shownUntil) {
      ++shownFrames;
      EXPECT_TRUE(PanelVisible());
      const Coverage cover = PanelCoverage(panel);
      EXPECT_GT(cover.drawnInside, cover.area * 8 / 10) << "the panel is gone "
                                                        << std::chrono::duration_cast<milliseconds>(after - sent).count()
                                                        << " ms after the command was sent";
      EXPECT_GT(cover.inkInside + cover.inkOutside, 20) << "the text is gone "
                                     << std::chrono::duration_cast<milliseconds>(after - sent).count()
                                     << " ms after the command was sent";
      if (after > shownUntil - milliseconds(500)) seenLate = true;
    } else if (before >= goneFrom) {
      ++goneFrames;
      EXPECT_FALSE(PanelVisible());
      const Coverage cover = PanelCoverage(panel);
      EXPECT_EQ(cover.drawnInside + cover.drawnOutside, 0)
          << "the HUD still draws "
          << std::chrono::duration_cast<milliseconds>(before - answered).count() << " ms after the answer";
      if (before < goneFrom + milliseconds(500)) goneEarly = true;
    }
  }
  EXPECT_GT(shownFrames, 10);
  EXPECT_GT(goneFrames, 0);
  EXPECT_TRUE(seenLate) << "no frame looked at in the last half second of the 15";
  EXPECT_TRUE(goneEarly) << "no frame looked at in the first half second after the 15";
  EXPECT_LT(answered - sent, milliseconds(400)) << "the answer took too long to pin the time";
}

}  // namespace
