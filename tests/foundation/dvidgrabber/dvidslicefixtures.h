#pragma once
// What the DVID slice tests share beside the stand-in: a small project
// whose experiment names a DVID source, and the grabber's texture as the
// GPU holds it.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "foundation/dvidgrabber/dvidgrabber.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/projectio.h"
#include "support/jsonnumbers.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vxapplication/vxapplication.h"
#include "dvidstandin.h"

namespace DVIDTesting {

// A cube of 16 zero voxels of `voxelSize` in `folder`/`name`; with a
// `server`, its experiment "default" names it with k_uuid and k_name. With
// `store`, the path of its metadata store, closed, is given there. The .vxg
// file's path.
inline std::string WriteSliceProject(const fs::path& folder, const std::string& name, const std::string& server,
                                     std::string* store = nullptr, const glm::vec3& voxelSize = glm::vec3(1.0f)) {
  constexpr int k_brick = 8;
  ProjectIO::Project project = ProjectIO::CreateProject(folder, name);
  project.SetUnpaddedImageDimensions(glm::ivec3(2 * k_brick));
  project.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(k_brick), 1, 1);
  const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, ProjectIO::SingleChannel);
  for (int node = 0; node < 9; ++node) {
    Raster raster = Raster::ConstructEmpty(type, glm::ivec3(k_brick));
    std::fill(raster.GetData(), raster.GetData() + raster.GetDataSize(), 0);
    MemoryReservation reservation = project.GetReserver().MakeReservation(raster.GetDataSize());
    EXPECT_TRUE(project.AddBlock(std::move(raster), 0, node, std::move(reservation), true));
  }
  project.FinilizeConversion();
  project.SetVoxelSize(voxelSize);
  project.SetProjectCreationTime();
  if (!server.empty()) {
    EXPECT_TRUE(project.SetDVIDFields("default", server, k_uuid, k_name));
  }
  if (store != nullptr) {
    *store = fs::path(project.GetDBAccessor().GetPath()).string();
    project.GetDBAccessor().Close();
  }
  project.Close();
  const fs::path file = folder / name / (name + ".vxg");
  EXPECT_TRUE(fs::exists(file)) << file;
  return file.string();
}

// The texture's level 0 as the GPU holds it, one byte per texel.
inline std::string SliceTextureBytes(const DVIDGrabber& grabber, int* width = nullptr, int* height = nullptr) {
  GLint w = 0;
  GLint h = 0;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, grabber.GetTexture()->GetName());
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  std::string bytes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), '\x55');
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, bytes.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return bytes;
}

// Where a camera sees `slice` (in the frame `frame`) from: in front of it,
// off its normal towards U, `distance` times its width away from its
// middle (given in `middle`).
inline glm::vec3 EyeBefore(const glm::mat4& frame, const DvidSliceParams& slice, float distance, glm::vec3& middle) {
  middle = glm::vec3(frame * glm::vec4(slice.center, 1.0f));
  const float across =
      glm::length(glm::vec3(frame * glm::vec4(slice.axisU * static_cast<float>(slice.width), 0.0f)));
  const glm::vec3 outward = glm::normalize(glm::vec3(frame * glm::vec4(slice.normal, 0.0f)));
  const glm::vec3 side = glm::normalize(glm::vec3(frame * glm::vec4(slice.axisU, 0.0f)));
  return middle + distance * across * glm::normalize(outward + 0.4f * side);
}

// The application's off-screen frame, `size` square at 60 degrees, from
// `eye` at `middle` with the grabber's slice shown or hidden.
inline Raster FrameOfSlice(vxApplication& app, VF::Camera& camera, DVIDGrabber& grabber, bool visible,
                           const glm::vec3& eye, const glm::vec3& middle, int size) {
  grabber.SetVisible(visible);
  app.Update(1.0f / 60.0f);
  camera.SetEye(eye);
  camera.LookAt(middle);
  Raster picture = app.OffScreenRender({size, size}, false, 60.0f, false);
  app.EndFrameStep();
  return picture;
}

// scripts/dvid_frame_model.py's verdict ("ok\n" or the problems) on two
// square RGB frames `size` across seen by `camera`, without and with
// `slice` (in the frame `frame`) showing `texels` (hexadecimal, as the
// stand-in's model gives them); the files go to `folder`. With
// VOXMIRA_KEEP_PICTURE=FOLDER the frame with the slice is kept there as
// `keepAs`.
inline std::string FrameVerdict(const fs::path& folder, int size, const VF::Camera& camera, const glm::mat4& frame,
                                const DvidSliceParams& slice, const std::string& texels, const Raster& without,
                                const Raster& with, const std::string& keepAs) {
  const auto write = [&](const Raster& picture, const std::string& name) {
    const fs::path file = folder / name;
    TestSupport::WriteFileBytes(file, std::string(reinterpret_cast<const char*>(picture.GetData()),
                                                  static_cast<std::size_t>(picture.GetDataSize())));
    return file;
  };
  const fs::path withoutFile = write(without, "without.rgb");
  const fs::path withFile = write(with, "with.rgb");
  const fs::path json = folder / "frame.json";
  TestSupport::WriteFileBytes(
      json, "{\"size\": " + std::to_string(size) + ", \"view\": " + TestSupport::JsonMatrix(camera.GetView()) +
                ", \"projection\": " + TestSupport::JsonMatrix(camera.GetProjection()) +
                ", \"frame\": " + TestSupport::JsonMatrix(frame) + ", \"center\": " +
                TestSupport::JsonVector(slice.center) + ", \"axisU\": " + TestSupport::JsonVector(slice.axisU) +
                ", \"axisV\": " + TestSupport::JsonVector(slice.axisV) + ", \"width\": " +
                std::to_string(slice.width) + ", \"height\": " + std::to_string(slice.height) +
                ", \"texels\": \"" + texels + "\"}");
  std::string line = std::string(VOXMIRA_PYTHON) + " " +
                     TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/dvid_frame_model.py") + " " +
                     TestSupport::ShellQuote(json.string()) + " " + TestSupport::ShellQuote(withoutFile.string()) +
                     " " + TestSupport::ShellQuote(withFile.string());
  if (const char* keep = std::getenv("VOXMIRA_KEEP_PICTURE"))
    line += " " + TestSupport::ShellQuote((fs::path(keep) / keepAs).string());
  std::string verdict;
  EXPECT_EQ(TestSupport::RunCommand(line + " 2>&1", &verdict), 0) << verdict;
  return verdict;
}

}  // namespace DVIDTesting
