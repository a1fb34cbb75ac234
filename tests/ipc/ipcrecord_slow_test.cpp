// The record command (id 12) when the recording never begins: the player
// starts the presentation but no recording's capture sink ever appears. The
// command gives up after its minute, not before, and the server is free
// again. The capture it cut short lingers for frames after the cut (a
// writer closing its file) and is not taken for the recording.
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ipcpresentationtest.h"
#include "support/logcapture.h"

namespace {

using namespace IpcPresTest;

class IpcRecSlow : public IpcPresGlTest {};

TEST_F(IpcRecSlow, NeverBegins) {
  auto capture = std::make_shared<RunningCapture>(/*linger=*/10);
  m_captures->SetReciever(capture);
  m_starts->answer = true;
  // A resolution no video takes: the recording is refused and never begins.
  ConfigManager::SetIntVariable("videoCaptureResolution", 0);
  const std::size_t calls = m_player->GetCalls().size();
  TestSupport::LogCapture log;
  const auto asked = std::chrono::steady_clock::now();
  const Answer answer = Ask(k_record, std::string("talk"), std::chrono::seconds(90));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  EXPECT_EQ(answer.lines, Lines{"Failed to record talk."});
  EXPECT_GE(seconds, 60.0) << "gave up before its minute";
  EXPECT_LT(seconds, 75.0);
  EXPECT_EQ(CallsFrom(calls), (Lines{"StopPlaying(0)", "PlayPresentation(talk,0)", "RecordVideo(talk)"}));
  EXPECT_TRUE(log.Has("the recording of presentation \"talk\" had not begun after 60 s")) << log.Text();
  // The cut capture lingered, then went.
  int lingered = 0;
  for (const auto& [frame, s] : m_seen) lingered += s.sink == capture.get();
  EXPECT_GE(lingered, 5);
  EXPECT_EQ(m_captures->GetCaptureReceiver(), nullptr);
  EXPECT_EQ(capture->GetEndTime(), 0);
  // Served again.
  PresentationManagerProbe::SetState(m_player, 0);
  EXPECT_EQ(Ask(k_play, std::string(" ")).lines, Lines{});
}

}  // namespace
