#pragma once
// The large avatar model of the avatar benches (a head of 30,000 vertices,
// seven morph targets, normals, texture coordinates and a 512 x 512
// texture, about 5 MB, written by tests/avatarmanager/scripts/make_glb.py
// --large) in the avatar cache of this run's own home folder, made once.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace BenchSupport {

inline const std::filesystem::path& LargeAvatarModel(const std::string& sourceDir, const std::string& python) {
  static TestSupport::TempDir home;
  static const std::filesystem::path path = [&] {
    setenv("VOXMIRA_HOME_ROOT", home.Path().c_str(), 1);
    const std::filesystem::path cache(
        VF::FileSystem::GetAbsolutePath(VF::Path("avatars"), VF::Location::LocalAppData).string());
    std::filesystem::create_directories(cache);
    TestSupport::RunCommand(python + " " +
                            TestSupport::ShellQuote(sourceDir + "/tests/avatarmanager/scripts/make_glb.py") +
                            " --large " + TestSupport::ShellQuote(cache.string()));
    return cache / "large.glb";
  }();
  return path;
}

}  // namespace BenchSupport
