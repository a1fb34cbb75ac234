// The checks every name and library path passes before it reaches the disk.
#include "datalibraries/librarypaths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A plain name must be one path component on every platform, so the backslash is refused as well
// as the slash. "..." passes because it is an ordinary name, unlike "." and "..". The case with a
// NUL byte passes its length of 3, since a string built from the bare literal would stop at the
// NUL and test "a" instead.
TEST(LibraryPaths, PlainNamesAreOneComponent) {
  struct Case {
    std::string name;
    bool plain;
  };
  const std::vector<Case> cases = {
      {"talk", true},           {"talk.vxp", true},     {"Gehirn \xC3\x84 \xE8\x84\x91", true},
      {".hidden", true},        {"...", true},          {"", false},
      {".", false},             {"..", false},          {"a/b", false},
      {"/abs", false},          {"a\\b", false},        {std::string("a\0b", 3), false},
      {"trailing/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LibraryPaths::IsPlainName(c.name), c.plain) << c.name;
}

TEST(LibraryPaths, LibraryPathsStayInsideTheirFolder) {
  struct Case {
    std::string path;
    // Passed as the third argument. The bare folder name "presentation" is refused when this is
    // false and accepted when it is true.
    bool folderItself;
    bool inside;
  };
  // "presentations/talk.vxp" shares its first twelve characters with the folder, so a comparison
  // by text prefix alone would let it in.
  const std::vector<Case> cases = {
      {"presentation/talk.vxp", false, true},
      {"presentation/Bio/Cells/talk.vxp", false, true},
      {"presentation", false, false},
      {"presentation", true, true},
      {"presentation/", true, false},
      {"presentation/../narration/x.vxn", false, false},
      {"presentation/Bio/../talk.vxp", false, false},
      {"presentation/./talk.vxp", false, false},
      {"presentation//talk.vxp", false, false},
      {"/presentation/talk.vxp", false, false},
      {"narration/talk.vxp", false, false},
      {"presentations/talk.vxp", false, false},
      {"../presentation/talk.vxp", false, false},
      {"", true, false},
      {std::string("presentation/a\0b", 16), false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LibraryPaths::IsInsideLibraryFolder(VF::Path(c.path), "presentation", c.folderItself), c.inside)
        << c.path.c_str() << (c.folderItself ? " (the folder itself allowed)" : "");
}

}  // namespace
