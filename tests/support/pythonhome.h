#pragma once
// The embedded interpreter as the tests run it: a Python home of stand-in
// modules (scripts/pythonhome: "whisper", the batch transcription and the
// organ segmentation scripts) and the product's fallbacks (scripts/fallback)
// copied into a fresh folder, the working
// directory moved two levels below that folder's product folder (where the
// engine looks for its installation), and the interpreter started there.
// Once per process: the interpreter is never finalised, and the working
// directory stays, since the engine finds its home from it.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "pythonengine/pythonengine.h"
#include "support/testfiles.h"
#include "support/treepaths.h"

namespace TestSupport {

// The home the interpreter runs with; fails the calling test when it could
// not be laid out.
inline std::filesystem::path StartTestInterpreter() {
  static TempDir* root = nullptr;
  static std::filesystem::path home;
  if (root == nullptr) {
    root = new TempDir();  // kept until exit: the interpreter keeps using it
    home = root->Path() / "Voxmira" / "python";
    std::filesystem::create_directories(home);
    std::filesystem::copy(InSourceTree("tests/support/scripts/pythonhome"), home,
                          std::filesystem::copy_options::recursive);
    // The product's fallbacks for packages Debian lacks, as installed.
    std::filesystem::copy(InSourceTree("scripts/fallback"), home / "fallback",
                          std::filesystem::copy_options::recursive);
    const std::filesystem::path below = root->Path() / "install" / "bin";
    std::filesystem::create_directories(below);
    std::filesystem::current_path(below);
    InitThreads();
  }
  EXPECT_EQ(GetPythonHome(), home);
  EXPECT_TRUE(IsPythonRunning());
  return home;
}

}  // namespace TestSupport
