// The arc's frame step against a model of it in Python
// (scripts/arc_model.py), fed the same 600 scripted frames: items coming
// and going (0 to 12), the visible count, the arc's centre and frame, grab
// starts, both controllers, the active one and the held flags, also on
// cards outside the window.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "imagearc/imagearc.h"
#include "imagearc/imagerender.h"
#include "interactiveobject/interactiveobject.h"
#include "support/scriptoracle.h"
#include "support/sessioncore.h"

namespace {

using ItemPtr = ImageRender::ItemPtr;
// Also the length that each "held" and "cards" array of the script is read to, and the highest
// "count" the pool can serve.
constexpr int k_pool = 12;

glm::vec3 Vec3(const Json::Value& v) { return glm::vec3(v[0].asFloat(), v[1].asFloat(), v[2].asFloat()); }

// The 16 numbers are taken in glm's memory order, column by column: v[4] lands in m[1][0], and
// v[12] to v[14] are the translation.
glm::mat4 Mat4(const Json::Value& v) {
  glm::mat4 m(1.0f);
  float* p = glm::value_ptr(m);
  for (int k = 0; k < 16; ++k) p[k] = v[k].asFloat();
  return m;
}

// Angles reach 150 degrees, where a float's step is near 1e-5: the bound
// is 1e-5 of the value, and 1e-5 absolute below 1.
bool Near(double got, double want) { return std::fabs(got - want) <= 1e-5 * std::max(1.0, std::fabs(want)); }

// Gathers every mismatch of one frame as a non-fatal failure, so that a single run shows all the
// values that parted; the test asks Failed() at the end of the frame and stops there.
class Comparison {
 public:
  explicit Comparison(int frame) : m_frame(frame) {}
  // For a wanted 150 the bound is 0.0015, for 0.2 it is 0.00001. A NaN fails too, since its
  // comparison in Near is false.
  void Number(const std::string& what, double got, double want) {
    if (!Near(got, want)) Fail(what, std::to_string(got) + " want " + std::to_string(want));
  }
  void Flag(const std::string& what, bool got, bool want) {
    if (got != want) Fail(what, std::string(got ? "true" : "false") + " want " + (want ? "true" : "false"));
  }
  // Reads count floats from got unchecked, so the caller must know that many are there.
  void Vector(const std::string& what, const float* got, const Json::Value& want, int count) {
    for (int k = 0; k < count; ++k) Number(what + "[" + std::to_string(k) + "]", got[k], want[k].asDouble());
  }
  bool Failed() const { return m_failed; }

 private:
  void Fail(const std::string& what, const std::string& detail) {
    ADD_FAILURE() << "frame " << m_frame << ": " << what << " " << detail;
    m_failed = true;
  }
  int m_frame;
  bool m_failed = false;
};

void CompareCard(Comparison& c, const std::string& name, const ImageRender::Item& item, const Json::Value& want) {
  c.Flag(name + " visible", item.GetVisible(), want["visible"].asBool());
  c.Flag(name + " barely moved", item.GetBarelyMoved(), want["barely"].asBool());
  c.Vector(name + " position", glm::value_ptr(item.GetPosition()), want["position"], 3);
  c.Vector(name + " frame", glm::value_ptr(item.GetRotation()), want["frame"], 16);
  // A card without a handle ends here without a failure. The mirror, unlike the pool's cards, is
  // not made interactive by this test.
  const auto& handle = item.GetInteractiveObject();
  if (!handle) return;
  c.Vector(name + " handle position", glm::value_ptr(handle->GetPosition()), want["handlePosition"], 3);
  c.Vector(name + " handle rotation", glm::value_ptr(handle->GetRotation()), want["handleRotation"], 16);
}

// The model answers once with all the frames. Each then goes through the same three steps: apply
// its "set", update the arc once, compare with its "want". State carries over from frame to frame
// on both sides, so an early difference would spread into later ones.
TEST(ImageArcModelTest, SixHundredScriptedFramesMatchTheModel) {
  Json::Value request(Json::objectValue);
  request["seed"] = 7;
  request["frames"] = 600;
  const Json::Value frames = TestSupport::RunScriptOracle("arc_model.py", "", request)["frames"];
  // Without this an empty answer would run the loop zero times and pass.
  ASSERT_EQ(frames.size(), 600u);

  TestSupport::SessionCore core;
  core.AddImageItems();
  ImageRender& render = *core.GetImageRender();
  ImageArc& arc = *core.GetImageArc();
  auto mirror = std::make_shared<ImageRender::Item>();
  mirror->SetType(ImageRender::k_typeMirror);
  render.AddItem(mirror);
  render.SetTypeVisible(0, true);
  std::vector<ItemPtr> pool;
  // The cards are made once and reused, so one that leaves and returns is the same object with
  // whatever state it kept. They are made interactive here because the held flags below go through
  // their handles unchecked.
  for (int i = 0; i < k_pool; ++i) {
    pool.push_back(std::make_shared<ImageRender::Item>());
    pool.back()->SetInteractive(true);
  }
  // Between frames exactly pool[0] to pool[inRender - 1] are in the render.
  int inRender = 0;

  for (Json::ArrayIndex f = 0; f < frames.size(); ++f) {
    // Holds just what changes in this frame; for a missing key the setter is not called and the
    // arc keeps its earlier value.
    const Json::Value& set = frames[f]["set"];
    if (set.isMember("count")) {
      // From 5 cards to 3, pool[4] and then pool[3] leave; a later count of 4 brings pool[3] back.
      const int count = set["count"].asInt();
      // Cards leave from the end and come back at the end, so the
      // entries stay in the pool's order.
      while (inRender > count) render.RemoveItem(pool[--inRender]);
      while (inRender < count) render.AddItem(pool[inRender++]);
    }
    if (set.isMember("visible")) arc.SetVisible(set["visible"].asBool());
    if (set.isMember("visibleCount")) arc.SetVisibleCount(set["visibleCount"].asInt());
    if (set.isMember("centre")) arc.SetCentre(Vec3(set["centre"]));
    if (set.isMember("frame")) arc.SetFrame(Mat4(set["frame"]));
    if (set.get("resetSlots", false).asBool()) arc.ResetSlots();
    if (set.isMember("active")) arc.SetActiveController(set["active"].asInt());
    if (set.isMember("held")) {
      // Set on all twelve cards, including those not in the render at the moment.
      for (int i = 0; i < k_pool; ++i) pool[i]->GetInteractiveObject()->SetHeld(set["held"][i].asBool());
    }
    if (set.isMember("grabStart")) arc.SetGrabStart(Vec3(set["grabStart"]));
    if (set.isMember("firstController")) arc.SetFirstControllerPosition(Vec3(set["firstController"]));
    if (set.isMember("secondController")) arc.SetSecondControllerPosition(Vec3(set["secondController"]));

    // Runs after all of the frame's inputs and once per frame; a second or a skipped update would
    // put the arc out of step with the script.
    arc.Update();

    const Json::Value& want = frames[f]["want"];
    Comparison c(static_cast<int>(f));
    // Whole numbers pass through Near as well: for a wanted 11 the bound is 0.00011, so being off
    // by one still fails.
    c.Number("window start", arc.GetWindowStarts().at(0), want["first"].asInt());
    c.Number("window size", arc.GetWindowSize(), want["windowSize"].asInt());
    const std::vector<float>& slots = arc.GetSlotAngles();
    c.Number("slot count", static_cast<double>(slots.size()), want["slots"].size());
    // With differing sizes the count above has already failed, and a comparison by index could run
    // past the shorter list.
    if (slots.size() == want["slots"].size()) c.Vector("slot", slots.data(), want["slots"], static_cast<int>(slots.size()));
    c.Number("swing", arc.GetSwing(), want["swing"].asDouble());
    c.Vector("grab point", glm::value_ptr(arc.GetGrabPoint()), want["grab"], 3);
    // Cards that have left the render are compared too, so the model has to give an entry for each
    // card of the pool in every frame.
    for (int i = 0; i < k_pool; ++i) CompareCard(c, "card " + std::to_string(i), *pool[i], want["cards"][i]);
    CompareCard(c, "mirror", *mirror, want["mirror"]);
    // The first frame that parts from the model is the one to read.
    ASSERT_FALSE(c.Failed()) << "set: " << TestSupport::CompactJson(set);
  }
}

}  // namespace
