#pragma once
// A back end over a real metadata database in a temp folder, with a meshes
// folder and the data type and channel count a test chooses: what the
// metadata operations and the handle's own services need, without a volume.
#include <filesystem>
#include <memory>
#include <string>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>
#include <leveldb/options.h>

#include "projectfileio/project.h"
#include "projectimpltestdouble.h"
#include "support/testfiles.h"

class MetaImpl : public BareImpl {
 public:
  void SetMeshFolder(const std::filesystem::path& folder) { m_meshPath = folder; }
  ProjectIO::DataType GetDataType() override { return dataType; }
  ProjectIO::Channels GetChannelCount() override { return channels; }

  ProjectIO::DataType dataType = ProjectIO::UINT8;
  ProjectIO::Channels channels = ProjectIO::SingleChannel;
};

// A wired MetaImpl bound to "<temp>/brain" with its database open in
// "<temp>/.brain_meta" and its meshes folder "<temp>/brain_meshes".
class MetaFixture : public ::testing::Test {
 protected:
  void SetUp() override { m_impl = MakeImpl("brain"); }

  template <typename T = MetaImpl>
  std::shared_ptr<T> MakeImpl(const std::string& name) {
    auto impl = std::make_shared<T>();
    impl->SetPointer(impl);
    impl->InitMemoryReservation();
    impl->Bind(name, m_temp.Path());
    impl->SetDatabaseFolder(m_temp.Path() / ("." + name + "_meta"));
    impl->SetMeshFolder(m_temp.Path() / (name + "_meshes"));
    leveldb::Options options;
    options.create_if_missing = true;
    options.error_if_exists = true;
    EXPECT_TRUE(impl->InitDB(options));
    return impl;
  }

  ProjectIO::DBAccessor Db() { return m_impl->GetDBAccessor(); }
  // The stored string of an experiment record, "<experiment>::<key>".
  std::string Record(const std::string& experiment, const std::string& key) {
    return Db().GetValue<std::string>(experiment + "::" + key, "<missing>");
  }
  std::filesystem::path Meshes() const { return m_temp.Path() / "brain_meshes"; }

  TestSupport::TempDir m_temp;
  std::shared_ptr<MetaImpl> m_impl;
};
