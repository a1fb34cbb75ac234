// Damaged shader settings files as in ipcshadersettings_test.cpp, cut at
// 1,000 places over the whole file and 1,000 over its text: each import is
// a round trip through the socket and a frame, so this sweep is slow.
#include <gtest/gtest.h>

#include "ipcshadersettingstest.h"

namespace {

using IpcSetAll = IpcShaderSettingsTest;

TEST_F(IpcSetAll, Damaged) { SweepDamagedFiles(1000); }

}  // namespace
