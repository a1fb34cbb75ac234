// The one-shot sink that hands a frame to a function, the key-frame video
// sink seen as a sink, and the capture manager holding either.
#include "capture/callbackcapturereceiver.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "keyframes/keyframecapturereceiver.h"
#include "platform/messagebox.h"
#include "support/testfiles.h"

namespace {

Raster Frame(std::uint8_t value) {
  Raster frame = Raster::ConstructEmpty(Raster::RGB8, {3, 2, 1});
  frame.GetData()[0] = value;
  return frame;
}

}  // namespace

TEST(CallbackCaptureReceiver, TheFirstFrameGoesToTheCallbackOnceAndEndsTheCapture) {
  std::vector<Raster> received;
  CallbackCaptureReceiver receiver({135, 90}, true, [&received](const Raster& frame) { received.push_back(frame); });
  EXPECT_EQ(receiver.GetSize(), glm::ivec2(135, 90));
  EXPECT_TRUE(receiver.IsAlphaNeeded());
  EXPECT_FALSE(receiver.IsDone());

  const Raster first = Frame(7);
  receiver.PushFrame(first);
  ASSERT_EQ(received.size(), 1u);
  // The frame itself, not a copy of its pixels.
  EXPECT_EQ(received[0].GetData(), first.GetData());
  EXPECT_EQ(received[0].GetSize(), first.GetSize());
  EXPECT_TRUE(receiver.IsDone());

  // A frame rendered before the manager saw the sink was done.
  receiver.PushFrame(Frame(8));
  EXPECT_EQ(received.size(), 1u);
  EXPECT_TRUE(receiver.IsDone());
}

TEST(CallbackCaptureReceiver, TheCallbackMayReplaceTheSinkAtTheManager) {
  CaptureManager manager(nullptr);
  int calls = 0;
  manager.SetReciever(std::make_shared<CallbackCaptureReceiver>(glm::ivec2(160, 90), false,
                                                                 [&manager, &calls](const Raster&) {
                                                                   ++calls;
                                                                   manager.SetReciever(nullptr);
                                                                 }));
  // The pusher holds the sink for the call, as the manager does.
  const std::shared_ptr<CaptureReciever> held = manager.GetCaptureReceiver();
  held->PushFrame(Frame(1));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(manager.GetCaptureReceiver(), nullptr);
  EXPECT_TRUE(held->IsDone());
}

TEST(CallbackCaptureReceiver, WithoutACallbackItIsReportedAndAFrameStillEndsTheCapture) {
  std::vector<std::string> boxes;
  const auto saved = Platform::SetMessageBoxHandler([&boxes](const Platform::MessageBoxRequest& request) {
    boxes.push_back(request.text);
    return request.buttons.back().id;
  });
  CallbackCaptureReceiver receiver({10, 10}, false, nullptr);
  Platform::SetMessageBoxHandler(saved);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("needs the function"), std::string::npos) << boxes[0];
  receiver.PushFrame(Frame(1));
  EXPECT_TRUE(receiver.IsDone());
}

TEST(CaptureManager, HoldsEitherKindOfSinkAndReleasesTheOneItReplaces) {
  CaptureManager manager(nullptr);
  EXPECT_EQ(manager.GetCaptureReceiver(), nullptr);

  int calls = 0;
  auto picture = std::make_shared<CallbackCaptureReceiver>(glm::ivec2(135, 135), false,
                                                           [&calls](const Raster&) { ++calls; });
  const std::weak_ptr<CaptureReciever> pictureLeft = picture;
  manager.SetReciever(std::move(picture));
  ASSERT_NE(manager.GetCaptureReceiver(), nullptr);
  EXPECT_EQ(manager.GetCaptureReceiver()->GetSize(), glm::ivec2(135, 135));
  manager.GetCaptureReceiver()->PushFrame(Frame(3));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(manager.GetCaptureReceiver()->IsDone());

  // A video sink replaces the picture's and takes no picture of another
  // size: it ends only at its end time.
  const TestSupport::TempDir folder;
  ConfigManager::SetIntVariable("captureFrameRate", 30);
  auto video = std::make_shared<KeyFrameCaptureReceiver>((folder / "v").string(), glm::ivec2(64, 48), 48000,
                                                         2147483647, nullptr);
  manager.SetReciever(video);
  EXPECT_TRUE(pictureLeft.expired());
  const std::shared_ptr<CaptureReciever>& sink = manager.GetCaptureReceiver();
  ASSERT_EQ(sink, video);
  EXPECT_EQ(sink->GetSize(), glm::ivec2(64, 48));
  EXPECT_FALSE(sink->IsAlphaNeeded());
  sink->PushFrame(Frame(4));
  sink->PushFrame(Frame(5));
  EXPECT_FALSE(sink->IsDone());
  manager.SetReciever(nullptr);
}
