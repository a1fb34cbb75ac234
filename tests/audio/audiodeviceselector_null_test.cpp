// The device selector on OpenAL's null driver, which has no capture device
// (a program of its own: OpenAL reads its drivers once).
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "audio/audiodeviceselector.h"
#include "support/settingsscope.h"

namespace {

TEST(AudioDeviceSelectorNullTest, WithoutCaptureDevicesThereIsNoMicrophoneAndNoName) {
  ASSERT_STREQ(std::getenv("ALSOFT_DRIVERS"), "null");
  TestSupport::SettingsScope settings;
  settings.SetString("defaultAudioInput", "VoxMic");
  settings.SetString("defaultAudioOutput", "");
  AudioDeviceSelector selector;
  EXPECT_NE(selector.GetCurrentOutputContext(), nullptr);
  EXPECT_EQ(selector.GetCurrentInputDevice(), nullptr);
  EXPECT_TRUE(selector.GetAvailableInputDeviceNames().empty());
  EXPECT_EQ(selector.GetCurrentInputDeviceName(), "");
  EXPECT_FALSE(selector.SetInputDevice("VoxMic"));
  EXPECT_EQ(selector.GetCurrentInputDevice(), nullptr);
  EXPECT_EQ(selector.GetCurrentInputDeviceName(), "");
}

}  // namespace
