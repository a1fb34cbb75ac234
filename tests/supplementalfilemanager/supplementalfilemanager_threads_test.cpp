// Publishing jobs on the pool's workers while the frame thread shows slides
// and drives the client, and Core destroyed while publishing jobs, their
// frame-thread halves and a prompt's answer are still pending (run under
// ThreadSanitizer and AddressSanitizer).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "menustates/menustatemachine.h"
#include "vfframework/vfgui/basicevents.h"
#include "virtualdisplay/virtualdisplay.h"

#include "displayfixture.h"

namespace {

using namespace SupplementalDisplayTesting;

constexpr int k_promptView = 7;
constexpr std::uint64_t k_promptLayer = 128;

class PublishingThreadsTest : public DisplayTest {
 protected:
  void Cards(int count) {
    Files({Png("pictures/card.png", 800, 450, "RGB", 12)});
    for (int i = 0; i < count; ++i) {
      const std::string entry = "supplemental/card" + std::to_string(i) + ".vxc";
      CardFile(entry, "pictures/card.png");
      m_library->AddPath(entry);
    }
  }
};

TEST_F(PublishingThreadsTest, JobsPublishWhileTheFrameThreadShowsSlides) {
  Library({Png("supplemental/a.png", 320, 180, "RGB", 1), Png("supplemental/b.png", 200, 200, "RGB", 2),
           Png("supplemental/c.png", 100, 300, "RGB", 3)});
  Cards(4);
  const std::vector<std::string> slides = {"supplemental/a.png", "supplemental/b.png", "supplemental/c.png"};
  NewItems();
  for (int frame = 0; frame < 40; ++frame) {
    // A participant's choices go to the workers ...
    m_client->SetState(2);
    m_manager->SetDisplayImage("supplemental/card" + std::to_string(frame % 4) + ".vxc");
    m_manager->SetDisplayImage(slides[static_cast<std::size_t>(frame) % slides.size()]);
    // ... while this thread shows slides and the finished jobs hand their
    // items over, as frames do.
    m_client->SetState(0);
    m_manager->SetSlideIndex(frame % 3);
    TaskManager::GetInstance()->ProcessCallbacks();
    m_manager->Update(0.0);
  }
  RunJobs();
  // The client keeps the newest items only; all of them are whole.
  const auto& sent = m_client->GetSentSupplementalImages();
  ASSERT_FALSE(sent.empty());
  std::size_t cards = 0;
  for (const auto& item : sent) {
    if (item.name.find(".vxc") != std::string::npos) {
      ++cards;
      EXPECT_EQ(item.bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    } else if (!item.name.empty()) {
      EXPECT_TRUE(item.bytes == FileBytes("supplemental/" + item.name)) << item.name;
    }
  }
  EXPECT_GT(cards, 0u);
  EXPECT_EQ(ShownAgainst(slides[39 % 3])["differing"].asInt(), 0);
}

TEST_F(PublishingThreadsTest, CoreGoesWithJobsAndAPromptAnswerPending) {
  Library({Png("supplemental/a.png", 64, 36), Clip("supplemental/b.mp4"), Png("supplemental/c.png", 64, 36)});
  Cards(8);
  m_client->SetState(2);
  for (int i = 0; i < 8; ++i) m_manager->SetDisplayImage("supplemental/card" + std::to_string(i) + ".vxc");
  m_manager->SetDisplayImage("supplemental/a.png");
  // A skipped video's question, answered "Do Not Warn": the answer waits as
  // a frame-thread job.
  m_manager->SetSlideIndex(1, true);
  ASSERT_TRUE(m_core->GetVirtualDisplay()->IsViewVisible(k_promptView));
  VF::BasicEvents::GUIAction event;
  event.action = "promptOption1";
  event.inProgress = false;
  m_core->GetEventManager()->Emit(event, k_promptLayer);

  m_core.reset();
  // The workers finish their cards and hand their items to a manager that
  // is gone; the prompt's answer runs after it too.
  RunJobs();
  RunJobs();
}

}  // namespace
