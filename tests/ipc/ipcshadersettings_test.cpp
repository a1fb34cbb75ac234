// The shader settings commands over the started application's socket: an
// export read back by struct and json, the round trip of export and import,
// a file that Python edited (another palette and window) drawn exactly as
// the same schemes applied directly, the refusals without a project and for
// paths that do not open, and damaged files that change nothing.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipcshadersettingstest.h"

namespace {

namespace fs = std::filesystem;
using IpcAppTest::Lines;
using IpcShaderSettings::k_export;
using IpcShaderSettings::k_import;
using IpcShaderSettings::Quoted;
using TestSupport::ShellQuote;

using IpcSet = IpcShaderSettingsTest;

int DifferentPixels(const Raster& a, const Raster& b) {
  if (a.GetDataSize() != b.GetDataSize()) return -1;
  int count = 0;
  for (std::size_t i = 0; i + 2 < a.GetDataSize(); i += 3)
    count += !std::equal(a.GetData() + i, a.GetData() + i + 3, b.GetData() + i);
  return count;
}

// The exported file is the count and the compact text of the document the
// project held; imported after the schemes changed, it gives that document
// back, and exporting again writes the same bytes.
TEST_F(IpcSet, RoundTrip) {
  ASSERT_NE(OpenRamp(), nullptr);
  RenderSchemes* schemes = Schemes();
  const fs::path file = m_dir / "settings.vxs";
  const fs::path before = WriteDocument("before.json");
  EXPECT_EQ(AskLines(k_export, file.string()), Lines{"Exported shader settings to " + Quoted(file.string()) + "."});
  EXPECT_EQ(RunScript("check " + ShellQuote(file.string()) + " " + ShellQuote(before.string())), "ok\n");

  // Another palette, window and render.
  schemes->SetCurrentPalette(OtherPalette());
  RenderSchemes::Render::Vec2Uniform* window = schemes->GetCurrentRender()->GetVec2Uniform("Window");
  ASSERT_NE(window, nullptr);
  window->value = glm::vec2(0.375f, 0.625f);
  schemes->ActivateRender(1);
  const fs::path changed = WriteDocument("changed.json");
  ASSERT_NE(Same(changed, before), "ok\n") << "the change did not reach the document";

  EXPECT_EQ(AskLines(k_import, file.string()), Lines{"Loaded shader settings from " + Quoted(file.string()) + "."});
  EXPECT_EQ(Same(WriteDocument("after.json"), before), "ok\n");
  const fs::path again = m_dir / "again.vxs";
  EXPECT_EQ(AskLines(k_export, again.string()), Lines{"Exported shader settings to " + Quoted(again.string()) + "."});
  EXPECT_EQ(TestSupport::ReadFileBytes(again), TestSupport::ReadFileBytes(file));
}

// A file that Python wrote with another palette and window: once imported
// the picture is the one the same document gives when the schemes take it
// directly, and not the one of the schemes before.
TEST_F(IpcSet, Palette) {
  ASSERT_NE(OpenRamp(), nullptr);
  RenderSchemes* schemes = Schemes();
  // The view's bricks in first, so that every picture below sees the same.
  Picture();
  const fs::path startJson = WriteDocument("start.json");
  const fs::path start = m_dir / "start.vxs";
  ASSERT_EQ(AskLines(k_export, start.string()), Lines{"Exported shader settings to " + Quoted(start.string()) + "."});
  const std::string palette = OtherPalette();
  ASSERT_FALSE(palette.empty());
  const fs::path edited = m_dir / "edited.vxs";
  const fs::path editedJson = m_dir / "edited.json";
  ASSERT_EQ(RunScript("edit " + ShellQuote(start.string()) + " " + palette + " 0.25 0.75 " +
                      ShellQuote(edited.string()) + " " + ShellQuote(editedJson.string())),
            "");

  ASSERT_EQ(AskLines(k_import, edited.string()), Lines{"Loaded shader settings from " + Quoted(edited.string()) + "."});
  EXPECT_EQ(schemes->GetCurrentPaletteID(), palette);
  const Raster imported = Picture();
  EXPECT_EQ(Same(WriteDocument("imported.json"), editedJson), "ok\n");

  schemes->Deserialize(IpcShaderSettings::ParseFile(startJson));
  EXPECT_EQ(Same(WriteDocument("restored.json"), startJson), "ok\n");
  const Raster before = Picture();
  schemes->Deserialize(IpcShaderSettings::ParseFile(editedJson));
  const Raster direct = Picture();
  EXPECT_EQ(Same(WriteDocument("direct.json"), editedJson), "ok\n");

  ASSERT_EQ(imported.GetDataSize(), static_cast<std::size_t>(k_pictureSize * k_pictureSize * 3));
  EXPECT_EQ(DifferentPixels(imported, direct), 0) << "the import drew otherwise than the schemes taking the file";
  // The palette and the window show: most of the ramp's pixels change.
  EXPECT_GT(DifferentPixels(imported, before), k_pictureSize * k_pictureSize / 10);
}

// Without a project both commands refuse and write nothing: before any
// project was opened and after the opened one was closed.
TEST_F(IpcSet, NoProject) {
  const fs::path file = m_dir / "any.vxs";
  TestSupport::WriteFileBytes(file, "any");
  const fs::path out = m_dir / "out.vxs";
  for (const bool opened : {false, true}) {
    SCOPED_TRACE(opened ? "after a project was closed" : "before any project");
    if (opened) {
      ASSERT_NE(OpenRamp(), nullptr);
      m_app.CloseOpenedProject();
      for (int frame = 0; frame < 4; ++frame) Frame();
      ASSERT_EQ(m_core->GetProject(), nullptr);
    }
    EXPECT_EQ(AskLines(k_import, file.string()), Lines{"Cannot import shader settings because no project is open."});
    EXPECT_EQ(AskLines(k_export, out.string()), Lines{"Cannot export shader settings because no project is open."});
    EXPECT_FALSE(fs::exists(out));
  }
}

// Paths that do not open: nothing to import there (no file, a folder), no
// file can be made there (a folder that does not exist, a folder). The
// schemes stay and no folder is made.
TEST_F(IpcSet, Paths) {
  ASSERT_NE(OpenRamp(), nullptr);
  const fs::path baseline = WriteDocument("baseline.json");
  const fs::path folder = m_dir / "a folder";
  fs::create_directories(folder);
  for (const fs::path& path : {m_dir / "missing.vxs", folder}) {
    EXPECT_EQ(AskLines(k_import, path.string()),
              Lines{"Could not open shader settings JSON file at " + Quoted(path.string()) + "."});
  }
  const fs::path nowhere = m_dir / "no such folder" / "settings.vxs";
  for (const fs::path& path : {nowhere, folder}) {
    EXPECT_EQ(AskLines(k_export, path.string()), Lines{"Could not open file " + Quoted(path.string()) + " for writing."});
  }
  EXPECT_FALSE(fs::exists(nowhere.parent_path()));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(Same(WriteDocument("after.json"), baseline), "ok\n");
}

// Damaged files (ipcshadersettings_slow_test.cpp cuts ten times as often):
// cut short at many places, lying and special counts, no
// count at all, bytes that are not UTF-8, JSON that is no object.
TEST_F(IpcSet, Damaged) { SweepDamagedFiles(100); }

}  // namespace
