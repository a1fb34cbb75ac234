#pragma once
// What the card store tests share: a fresh "cards" database and pictures
// folder per test, the Python side (scripts/card_store.py), pictures of
// known content, and waiting for save jobs on the frame thread.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cards/cardmanager.h"
#include "cards/cardrecord.h"
#include "csharp/csharpcallback.h"
#include "foundation/voxels/raster/raster.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace CardStoreTesting {

namespace fs = std::filesystem;

inline fs::path CardsFolder() {
  return VF::FileSystem::GetAbsolutePath(VF::Path("cards"), VF::Location::LocalAppData);
}

inline fs::path PicturesFolder() {
  return (VF::FileSystem::GetAbsolutePath(VF::Path("x"), VF::Location::UserPictures)).parent_path();
}

inline Json::Value Store(const std::string& command, const Json::Value& request) {
  return TestSupport::RunScriptOracle("card_store.py", command, request);
}

// Every entry of the database as plyvel and struct read it.
inline Json::Value ReadStore() {
  Json::Value request(Json::objectValue);
  request["db"] = CardsFolder().string();
  return Store("read", request)["entries"];
}

// A picture whose every pixel differs from its neighbours, so that rows
// written in the wrong order or shifted show.
inline Raster Pattern(int width, int height, std::uint32_t seed = 1) {
  Raster r = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(width, height, 1));
  std::uint8_t* p = r.GetData();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* px = p + (static_cast<std::size_t>(y) * width + x) * 4;
      px[0] = static_cast<std::uint8_t>(x * 7 + seed);
      px[1] = static_cast<std::uint8_t>(y * 13 + seed * 3);
      px[2] = static_cast<std::uint8_t>((x ^ y) * 5);
      px[3] = 255;
    }
  return r;
}

inline Raster Constant(int width, int height, const std::uint8_t (&rgba)[4]) {
  Raster r = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(width, height, 1));
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i)
    std::memcpy(r.GetData() + i * 4, rgba, 4);
  return r;
}

// The RGBA bytes as PIL gives them, top row first: the raster's rows last
// to first.
inline std::string UprightHex(const Raster& r) {
  const glm::ivec3 size = r.GetSize();
  std::string bytes;
  for (int y = size.y - 1; y >= 0; --y)
    bytes.append(reinterpret_cast<const char*>(r.GetData()) + static_cast<std::size_t>(y) * size.x * 4,
                 static_cast<std::size_t>(size.x) * 4);
  return TestSupport::LowerHex(bytes);
}

// A callback that notes the thread of each call.
class ThreadCallback : public CSharpCallback {
 public:
  void PerformVoidCallback() override { threads.push_back(std::this_thread::get_id()); }
  std::vector<std::thread::id> threads;
};

// Runs the frame thread's side of the shared pool until `done` holds or
// twenty seconds have passed.
template <typename Done>
bool PumpUntil(Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < limit) {
    TaskManager::GetInstance()->ProcessCallbacks();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

inline bool SameFloats(const float* a, const float* b, int n) { return std::memcmp(a, b, sizeof(float) * n) == 0; }

// Member for member; floats bit for bit.
inline void ExpectSameCard(const CardRecord& a, const CardRecord& b, const std::string& where) {
  EXPECT_TRUE(SameFloats(&a.m_user_position[0], &b.m_user_position[0], 3)) << where;
  EXPECT_TRUE(SameFloats(&a.m_user_rotation[0], &b.m_user_rotation[0], 4)) << where;
  EXPECT_TRUE(SameFloats(&a.m_scene_position[0], &b.m_scene_position[0], 3)) << where;
  EXPECT_TRUE(SameFloats(&a.m_scene_rotation[0], &b.m_scene_rotation[0], 4)) << where;
  EXPECT_TRUE(SameFloats(&a.m_scene_scale[0], &b.m_scene_scale[0], 3)) << where;
  EXPECT_TRUE(SameFloats(&a.m_position_2[0], &b.m_position_2[0], 3)) << where;
  EXPECT_TRUE(SameFloats(&a.m_rotation_2[0], &b.m_rotation_2[0], 4)) << where;
  EXPECT_TRUE(SameFloats(&a.m_scale_2[0], &b.m_scale_2[0], 3)) << where;
  EXPECT_EQ(a.m_title, b.m_title) << where;
  EXPECT_EQ(a.m_description, b.m_description) << where;
  EXPECT_EQ(a.m_projectName, b.m_projectName) << where;
  EXPECT_EQ(a.m_projectName_2, b.m_projectName_2) << where;
  EXPECT_EQ(a.m_shaderSettings, b.m_shaderSettings) << where;
  EXPECT_EQ(a.m_shaderSettings_2, b.m_shaderSettings_2) << where;
  EXPECT_EQ(a.m_imageFilename, b.m_imageFilename) << where;
  EXPECT_EQ(a.m_imageDataFull, b.m_imageDataFull) << where;
  EXPECT_EQ(a.m_imageDataThumbnail, b.m_imageDataThumbnail) << where;
  EXPECT_EQ(a.m_currentFrame, b.m_currentFrame) << where;
  EXPECT_EQ(a.m_hasPose, b.m_hasPose) << where;
  EXPECT_EQ(a.m_has_2, b.m_has_2) << where;
}

// A card with every member set.
inline CardRecord FullCard(const std::string& project, int n) {
  CardRecord card;
  const float f = static_cast<float>(n);
  card.m_user_position = glm::vec3(1.5f + f, -2.25f, 3.0f);
  card.m_user_rotation = glm::quat(0.5f, 0.5f, -0.5f, 0.5f);
  card.m_scene_position = glm::vec3(-0.125f, 8.0f, f);
  card.m_scene_rotation = glm::quat(0.0f, 1.0f, 0.0f, 0.0f);
  card.m_scene_scale = glm::vec3(2.0f);
  card.m_position_2 = glm::vec3(4.0f, 5.0f, 6.0f);
  card.m_rotation_2 = glm::quat(0.0f, 0.0f, 1.0f, 0.0f);
  card.m_scale_2 = glm::vec3(0.5f);
  card.m_title = "title " + std::to_string(n);
  card.m_description = "a description";
  card.m_projectName = project;
  card.m_projectName_2 = "second";
  card.m_shaderSettings = "{\"a\": 1}";
  card.m_shaderSettings_2 = "{\"b\": 2}";
  card.m_imageFilename = "p/x.png";
  card.m_imageDataFull = "iVBOR";
  card.m_imageDataThumbnail = "iVBQ";
  card.m_currentFrame = n;
  card.m_hasPose = true;
  card.m_has_2 = true;
  return card;
}

// Each test starts without a card database or pictures, and leaves the
// pool without work of its own.
class CardStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ignored;
    fs::remove_all(CardsFolder(), ignored);
    fs::remove_all(PicturesFolder(), ignored);
  }
  void TearDown() override {
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
  }
};

}  // namespace CardStoreTesting
