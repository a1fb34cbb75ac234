#pragma once
// Shared by the Imaris back end tests: the fixture files of
// scripts/imaris_backend_fixtures.py, back ends opened on them, and a reader
// that counts, holds back or fails its block reads.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "../foundation/voxels/packedrows.h"
#include "../foundation/voxels/scriptfixturefolder.h"
#include "foundation/voxels/readers/hdf5/hdf5reader.h"
#include "platform/messagebox.h"
#include "projectfileio/projectimplimaris.h"
#include "support/testfiles.h"

namespace ImarisTesting {

inline glm::ivec3 Vec(const Json::Value& v) { return glm::ivec3(v[0u].asInt(), v[1u].asInt(), v[2u].asInt()); }

// Forwards to an Imaris reader; counts the level reads, can hold them until
// released and can fail them.
class RecordingReader : public IReader {
 public:
  explicit RecordingReader(const std::string& path) : m_inner(std::make_shared<HDF5Reader>()) {
    m_inner->OpenFile(path);
  }
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame, int level) override {
    ++reads;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_changed.wait(lock, [this] { return !m_held; });
    }
    if (fail.load()) return Raster();
    return m_inner->ReadBlock(position, size, frame, level);
  }
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override {
    return ReadBlock(position, size, frame, 0);
  }
  glm::ivec3 GetSize() const override { return m_inner->GetSize(); }
  int GetFrameCount() const override { return m_inner->GetFrameCount(); }
  using IReader::GetVoxelDimensions;
  glm::vec3 GetVoxelDimensions() override { return m_inner->GetVoxelDimensions(); }
  ProjectIO::DataType GetDataType() const override { return m_inner->GetDataType(); }
  ProjectIO::Channels GetChannelsCount() const override { return m_inner->GetChannelsCount(); }
  bool HasSupportOfArbitraryReads() const override { return true; }
  int GetResolutionLayersCount() const override { return m_inner->GetResolutionLayersCount(); }
  HDF5Reader* GetNativeHDF5Reader() override { return m_inner.get(); }
  std::string GetVoxelUnit() const override { return m_inner->GetVoxelUnit(); }

  void Hold(bool held) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_held = held;
    }
    m_changed.notify_all();
  }

  std::atomic<int> reads{0};
  std::atomic<bool> fail{false};

 private:
  std::shared_ptr<HDF5Reader> m_inner;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_held = false;
};

// Answers every box "Continue" and keeps the texts. Boxes come from the
// store's reader threads too, so the texts are kept under a lock and read
// as a copy.
class RecordedBoxes {
 public:
  RecordedBoxes() {
    m_saved = Platform::SetMessageBoxHandler([this](const Platform::MessageBoxRequest& request) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_texts += request.text + "\n";
      return request.buttons.back().id;
    });
  }
  ~RecordedBoxes() { Platform::SetMessageBoxHandler(m_saved); }
  std::string Texts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_texts;
  }

 private:
  Platform::MessageBoxHandler m_saved;
  mutable std::mutex m_mutex;
  std::string m_texts;
};

struct BackendFixtures {
  static constexpr const char* name = "imaris_backend_fixtures.py";
};

class ImarisBackendTest : public ScriptFixtureSuite<BackendFixtures> {
 protected:
  void SetUp() override {
    ScriptFixtureSuite<BackendFixtures>::SetUp();
    setenv("VOXMIRA_HOME_ROOT", (m_home.Path() / "home").c_str(), 1);
  }
  void TearDown() override { unsetenv("VOXMIRA_HOME_ROOT"); }

  static const Json::Value& File(const std::string& name) { return Manifest()["files"][name]; }

  // A back end as the facade creates it, opened on `file` with the file's
  // geometry limits, optionally reading through `reader`.
  static std::shared_ptr<ProjectIO::ProjectImplImaris> Open(const Json::Value& file,
                                                             std::shared_ptr<IReader> reader = nullptr) {
    auto impl = std::make_shared<ProjectIO::ProjectImplImaris>();
    impl->SetPointer(impl);
    impl->InitMemoryReservation();
    impl->SetGeometryLimits(file["blockBytes"].asUInt64(), file["quadtreeBytes"].asUInt64());
    impl->Open(file["folder"].asString(), file["name"].asString());
    if (reader) impl->UseReader(DataProvider(reader));
    impl->CreateIndex();
    return impl;
  }

  static std::string Expected(const Json::Value& block) {
    return TestSupport::ReadFileBytes(block["expected"].asString());
  }

  TestSupport::TempDir m_home;
};

}  // namespace ImarisTesting
