// What a person in the room sees of a pulled command: the started
// application's concierge pulls ["-w Hello class"] from a loopback HTTPS
// cloud site (tests/online/scripts/loopback_backend.py), the engine's own
// message command shows it on the head-up display, and tesseract reads
// "Hello class" off the display's drawn picture
// (tests/menustates/scripts/configmenu_ocr.py).
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cloudxr/cloudxrconcierge.h"
#include "core/core.h"
#include "hud/hud.h"
#include "online/webservice.h"
#include "projects/applicationgltest.h"
#include "support/cloudxrconciergeprobe.h"
#include "support/loginbackend.h"
#include "support/testfiles.h"
#include "support/treepaths.h"
#include "vfframework/vffbo.h"

namespace {

namespace fs = std::filesystem;

// The HUD's render target (Core's screen of 1920 x 1080).
constexpr int k_hudWidth = 1920;
constexpr int k_hudHeight = 1080;

class DashboardMessageTest : public ApplicationGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_site = std::make_unique<TestSupport::LoginBackend>(true);
    ASSERT_TRUE(m_site->Started()) << "the cloud site did not start";
    // The application starts the web service with this authority.
    m_settings.SetString("httpsCaFile", m_site->CertificateFile().string());
    m_settings.SetString("dashboardAddress", m_site->Origin());
    StartApplication();
    if (HasFatalFailure()) return;
    AttachNullDevice(64);
    if (HasFatalFailure()) return;
    Frame();
  }
  void TearDown() override {
    ApplicationGlTest::TearDown();
    m_site.reset();
  }

  // The HUD's drawn text as a grey picture, dark ink on light, cut to the
  // box of its near-white pixels with a margin; false when there is none.
  bool SaveInk(const fs::path& file) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(k_hudWidth) * k_hudHeight * 4);
    m_core->GetHUD()->GetRenderTarget()->BindRead();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, k_hudWidth, k_hudHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    int left = k_hudWidth, right = -1, top = k_hudHeight, bottom = -1;
    auto grey = [&](int x, int rowFromTop) {
      const std::uint8_t* p = &pixels[(static_cast<std::size_t>(k_hudHeight - 1 - rowFromTop) * k_hudWidth + x) * 4];
      // Over black, as the display composes it.
      return (p[0] + p[1] + p[2]) * p[3] / (3 * 255);
    };
    for (int y = 0; y < k_hudHeight; ++y)
      for (int x = 0; x < k_hudWidth; ++x)
        if (grey(x, y) >= 200) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    if (right < 0) return false;
    const int margin = 12;
    left = std::max(0, left - margin);
    top = std::max(0, top - margin);
    right = std::min(k_hudWidth - 1, right + margin);
    bottom = std::min(k_hudHeight - 1, bottom + margin);
    std::ofstream out(file, std::ios::binary);
    out << "P5\n" << (right - left + 1) << " " << (bottom - top + 1) << "\n255\n";
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) out.put(static_cast<char>(255 - grey(x, y)));
    return static_cast<bool>(out);
  }

  // The HUD's text as wrapped for its panel (the wrap leaves a space at
  // the end of each line), without that space.
  std::string HudText() {
    std::string text = m_core->GetHUD()->GetText();
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

  std::unique_ptr<TestSupport::LoginBackend> m_site;
  TestSupport::TempDir m_dir;
};

TEST_F(DashboardMessageTest, APulledMessageShowsOnTheRoomsDisplay) {
  m_site->SetRules({{"/pullCommands/", 200, "application/json", R"(["-w Hello class"])"}});
  CloudXRConcierge* concierge = m_core->GetCloudXRConcierge();
  ASSERT_NE(concierge, nullptr);
  concierge->PullCommands("machine-7");
  // Frames carry the command's work out; bounded.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < giveUp &&
         !(HudText() == "Hello class" && WebUtils::Service::GetInstance().Finished() &&
           CloudXRConciergeProbe::CommandsIdle(*concierge)))
    Frame();
  ASSERT_EQ(HudText(), "Hello class");
  ASSERT_EQ(m_site->Requests().size(), 1u);
  EXPECT_EQ(m_site->Requests()[0]["path"].asString(), "/pullCommands/?identifier=machine-7");
  Frame();
  const fs::path picture = m_dir / "message.pgm";
  ASSERT_TRUE(SaveInk(picture)) << "nothing drawn on the head-up display";
  std::string verdict;
  TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(TestSupport::InSourceTree("tests/menustates/scripts")) +
                                                      "/configmenu_ocr.py") +
                              " " + TestSupport::ShellQuote(picture.string()) + " 'Hello class' 2>&1",
                          &verdict);
  EXPECT_EQ(verdict.rfind("OK", 0), 0u) << verdict;
}

}  // namespace
