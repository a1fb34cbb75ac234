#pragma once
// A clip for tests that only need the video decoder to have something to
// play: ten minutes of a 16 x 16 test source at one picture a second, made
// by the ffmpeg program into `folder`. Empty (and a failure) when it could
// not be made.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/testfiles.h"

namespace TestSupport {

inline std::string MakeLongClip(const std::filesystem::path& folder) {
  const std::string path = (folder / "long.mp4").string();
  std::string output;
  const int status = RunCommand(
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=16x16:rate=1:duration=600 -c:v libx264 "
      "-preset ultrafast -pix_fmt yuv420p " + ShellQuote(path) + " 2>&1",
      &output);
  EXPECT_EQ(status, 0) << output;
  return status == 0 ? path : std::string();
}

}  // namespace TestSupport
