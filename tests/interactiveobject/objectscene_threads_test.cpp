// The object scene used from several threads at once, as tools on other
// threads pick while the frame thread registers, hides, removes and sweeps:
// run under ThreadSanitizer, and afterwards every kept object is still
// there once and every let-go object is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "interactiveobject/interactivecuboid.h"
#include "interactiveobject/interactivepoint.h"
#include "interactiveobject/objectscene.h"

namespace {

using ObjectPtr = std::shared_ptr<InteractiveObject>;

constexpr int k_rounds = 2000;

ObjectPtr MakeObject(int i) {
  ObjectPtr object;
  if (i % 2 == 0) {
    object = std::make_shared<InteractivePoint>();
  } else {
    auto box = std::make_shared<InteractiveCuboid>();
    box->SetBoxSize(glm::vec3(0.1f));
    object = box;
  }
  object->SetPosition(glm::vec3(0.001f * static_cast<float>(i % 50), 0.0f, 0.0f));
  object->SetPriority(i % 3);
  return object;
}

TEST(ObjectSceneThreads, ConcurrentUseKeepsEveryOperationWhole) {
  ObjectScene scene;
  std::vector<ObjectPtr> kept;
  for (int i = 0; i < 20; ++i) kept.push_back(MakeObject(i));
  scene.AddObjects(kept, "kept");

  std::vector<std::weak_ptr<InteractiveObject>> letGo;
  std::atomic<int> picked{0};

  // Owners that register objects and drop most of them again at once.
  std::thread owner([&] {
    for (int i = 0; i < k_rounds; ++i) {
      ObjectPtr object = MakeObject(i);
      scene.AddObject(object, i % 2 ? "churn" : "more churn");
      letGo.push_back(object);
      if (i % 7 == 0) scene.RemoveObject(object, "churn");
    }
  });
  // Tools on their own threads pick and use what they got.
  std::vector<std::thread> tools;
  for (int t = 0; t < 2; ++t) {
    tools.emplace_back([&] {
      for (int i = 0; i < k_rounds; ++i) {
        const ObjectPtr object = scene.Pick(glm::vec3(0.01f, 0.0f, 0.0f), 0.05f);
        if (object && object->GetPosition().x >= 0.0f) picked.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  // The frame thread sweeps, hides and shows, and clears.
  std::thread frame([&] {
    for (int i = 0; i < k_rounds; ++i) {
      scene.ForEachObject();
      scene.SetLayerFlag("churn", i % 2 == 0);
      if (i % 100 == 0) scene.ClearLayer("more churn");
      (void)scene.GetLayerObjects("kept");
    }
  });
  owner.join();
  for (std::thread& tool : tools) tool.join();
  frame.join();

  scene.ForEachObject();
  EXPECT_GT(picked.load(), 0);
  const std::vector<ObjectPtr> stillKept = scene.GetLayerObjects("kept");
  ASSERT_EQ(stillKept.size(), kept.size());
  for (const ObjectPtr& object : kept) {
    EXPECT_EQ(std::count(stillKept.begin(), stillKept.end(), object), 1);
  }
  EXPECT_TRUE(scene.GetLayerObjects("churn").empty());
  EXPECT_TRUE(scene.GetLayerObjects("more churn").empty());
  for (const auto& weak : letGo) EXPECT_TRUE(weak.expired());
}

}  // namespace
