// The object scene: which object a point picks (distance, priority, order
// of layers and entries), the per-frame sweep of objects nobody else holds,
// removal that moves the last entry, layers that are cleared or hidden, and
// random scripts of all of these against a Python model of the scene.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "interactiveobject/interactivecuboid.h"
#include "interactiveobject/interactivepoint.h"
#include "interactiveobject/objectscene.h"
#include "support/modelcases.h"
#include "support/testfiles.h"

namespace {

using ObjectPtr = std::shared_ptr<InteractiveObject>;

// The caller has to keep the returned pointer for as long as the object should outlive a sweep,
// because the scene's own reference does not count as an owner there.
ObjectPtr MakePoint(const glm::vec3& position, float radius = 0.1f, int priority = 0) {
  auto point = std::make_shared<InteractivePoint>();
  point->SetPosition(position);
  point->SetRadius(radius);
  point->SetPriority(priority);
  return point;
}

TEST(ObjectScene, PicksByDistanceThenPriorityInLayerAndListOrder) {
  struct Entry {
    const char* layer;
    glm::vec3 position;
    int priority;
    bool visible;
  };
  struct Case {
    const char* name;
    // Order matters here: entries are registered one by one, and layers rank by first use.
    // "scaleBar" precedes "Default" in one case, so a walk sorted by layer name would pick index 1
    // where 0 is expected.
    std::vector<Entry> entries;
    int expected;  // index into entries, -1 for none
  };
  // The distances 0.01, 0.02 and 0.05 all lie inside the 0.1 radius given to each point, so a
  // probe at the origin touches all three and only the ranking decides.
  const glm::vec3 near(0.01f, 0.0f, 0.0f);
  const glm::vec3 mid(0.02f, 0.0f, 0.0f);
  const glm::vec3 far(0.05f, 0.0f, 0.0f);
  // Mirroring near changes only the sign of x, so both distances are exactly equal in floating
  // point and the tie is a real one.
  const glm::vec3 nearOtherSide(-0.01f, 0.0f, 0.0f);
  const glm::vec3 away(5.0f, 0.0f, 0.0f);
  // A later candidate replaces the current best if it is nearer or has a higher priority, so the
  // result depends on the order of meeting. With mid (0.02, priority 0), far (0.05, 2) and near
  // (0.01, -1), far takes over by priority, then near by distance, giving index 2. Far with
  // priority 3 met before near with priority 0 loses for the same reason.
  const Case cases[] = {
      {"EmptyScene", {}, -1},
      {"NothingTouched", {{"Default", away, 0, true}}, -1},
      {"NearerWins", {{"Default", far, 0, true}, {"Default", near, 0, true}}, 1},
      {"EqualDistanceKeepsTheFirst", {{"Default", near, 0, true}, {"Default", nearOtherSide, 0, true}}, 0},
      {"EqualDistanceKeepsTheFirstLayerUsed",
       {{"scaleBar", near, 0, true}, {"Default", nearOtherSide, 0, true}},
       0},
      {"HigherPriorityAfterANearerReplacesIt", {{"Default", near, 0, true}, {"Default", far, 1, true}}, 1},
      {"ANearerAfterThatReplacesItWhateverItsPriority",
       {{"Default", mid, 0, true}, {"Default", far, 2, true}, {"Default", near, -1, true}},
       2},
      {"LowerPriorityFartherAfterDoesNot", {{"Default", near, 1, true}, {"Default", far, 0, true}}, 0},
      {"NegativePriorityAloneIsPicked", {{"Default", far, -3, true}}, 0},
      {"HigherPriorityMetFirstLosesToANearer", {{"Default", far, 3, true}, {"Default", near, 0, true}}, 1},
      {"HiddenNearerIsSkipped", {{"Default", far, 0, true}, {"Default", near, 5, false}}, 0},
      {"PriorityComparedAcrossLayers", {{"plots", near, 0, true}, {"Default", far, 1, true}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectScene scene;
    // Filled in step with the entries, so owners[i] is the object made from entries[i] and the
    // expected index can be compared by pointer.
    std::vector<ObjectPtr> owners;
    for (const Entry& entry : c.entries) {
      owners.push_back(MakePoint(entry.position, 0.1f, entry.priority));
      owners.back()->SetVisible(entry.visible);
      scene.AddObject(owners.back(), entry.layer);
    }
    const ObjectPtr picked = scene.Pick(glm::vec3(0.0f), 0.0f);
    // The sign is tested before the cast, since -1 as a std::size_t would index far past the end.
    if (c.expected < 0) {
      EXPECT_EQ(picked, nullptr);
    } else {
      EXPECT_EQ(picked, owners[static_cast<std::size_t>(c.expected)]);
    }
  }
}

TEST(ObjectScene, PicksBoxesAndSpheresTogether) {
  ObjectScene scene;
  auto box = std::make_shared<InteractiveCuboid>();
  box->SetBoxSize(glm::vec3(1.0f, 1.0f, 0.1f));
  // The position is the box's corner, not its centre: the box spans -0.5 to 0.5 in x and y, and 0
  // to 0.1 in z.
  box->SetPosition(glm::vec3(-0.5f, -0.5f, 0.0f));
  // The handle sits inside the box's volume. The probe at x 0.3, z 0.06 touches both, at 0.01 from
  // the handle's position and about 0.95 from the box's corner.
  const ObjectPtr handle = MakePoint(glm::vec3(0.3f, 0.0f, 0.05f), 0.05f);
  scene.AddObjects({box, handle}, "Default");
  // On the box, far from its corner: the box is the only one touched.
  EXPECT_EQ(scene.Pick(glm::vec3(0.0f, 0.0f, 0.05f), 0.0f), box);
  // On the handle: nearer by position than the box's corner.
  EXPECT_EQ(scene.Pick(glm::vec3(0.3f, 0.0f, 0.06f), 0.0f), handle);
  // At z 0.5 the probe is 0.4 above the top of the box and well outside the handle's radius.
  EXPECT_EQ(scene.Pick(glm::vec3(0.0f, 0.0f, 0.5f), 0.0f), nullptr);
}

TEST(ObjectScene, SweepDropsWhatOnlyTheSceneHoldsMovingTheLastEntryIn) {
  ObjectScene scene;
  ObjectPtr a = MakePoint(glm::vec3(0.0f));
  ObjectPtr b = MakePoint(glm::vec3(1.0f));
  ObjectPtr c = MakePoint(glm::vec3(2.0f));
  ObjectPtr d = MakePoint(glm::vec3(3.0f));
  ObjectPtr kept = MakePoint(glm::vec3(4.0f));
  // The braced list is a temporary that is gone after this statement, so from here on each object
  // is held by its local variable and by the scene alone.
  scene.AddObjects({a, b, c, d}, "Default");
  scene.AddObject(kept, "scaleBar");
  // Weak pointers watch the objects without counting as owners, so they do not keep a and d from
  // being swept.
  const std::weak_ptr<InteractiveObject> goneA = a;
  const std::weak_ptr<InteractiveObject> goneD = d;
  // Releasing the first and the last entry together is the hard case: the entry moved into the
  // freed place must be examined too, or d would survive this sweep.
  a.reset();
  d.reset();
  // Nothing is dropped before the sweep.
  EXPECT_EQ(scene.GetLayerObjects("Default").size(), 4u);
  scene.ForEachObject();
  // a's place takes d, which is dropped too and replaced by c.
  EXPECT_EQ(scene.GetLayerObjects("Default"), (std::vector<ObjectPtr>{c, b}));
  EXPECT_EQ(scene.GetLayerObjects("scaleBar"), (std::vector<ObjectPtr>{kept}));
  EXPECT_TRUE(goneA.expired());
  EXPECT_TRUE(goneD.expired());
  // The layers stay, even when a sweep empties one.
  kept.reset();
  scene.ForEachObject();
  EXPECT_EQ(scene.GetLayerNames(), (std::vector<std::string>{"Default", "scaleBar"}));
  EXPECT_TRUE(scene.GetLayerObjects("scaleBar").empty());
}

TEST(ObjectScene, RemoveTakesTheFirstEntryAndMovesTheLastIntoItsPlace) {
  ObjectScene scene;
  const ObjectPtr a = MakePoint(glm::vec3(0.0f));
  const ObjectPtr b = MakePoint(glm::vec3(1.0f));
  const ObjectPtr c = MakePoint(glm::vec3(2.0f));
  // The same object may stand in a layer more than once; a is registered twice on purpose.
  scene.AddObjects({a, b, a, c}, "Default");
  EXPECT_TRUE(scene.RemoveObject(a, "Default"));
  // The list a, b, a, c loses its first a, and c moves from the end into index 0.
  EXPECT_EQ(scene.GetLayerObjects("Default"), (std::vector<ObjectPtr>{c, b, a}));
  // The remaining a is now the last entry itself, so nothing else changes place.
  EXPECT_TRUE(scene.RemoveObject(a, "Default"));
  EXPECT_EQ(scene.GetLayerObjects("Default"), (std::vector<ObjectPtr>{c, b}));
  EXPECT_FALSE(scene.RemoveObject(a, "Default"));
  EXPECT_FALSE(scene.RemoveObject(nullptr, "Default"));
  // A layer that does not exist is not made by asking.
  EXPECT_FALSE(scene.RemoveObject(b, "plots"));
  EXPECT_EQ(scene.GetLayerNames(), (std::vector<std::string>{"Default"}));
}

TEST(ObjectScene, ClearedAndHiddenLayers) {
  ObjectScene scene;
  const ObjectPtr inDefault = MakePoint(glm::vec3(0.0f));
  // Both objects lie at the probe's position, so their distances tie at 0 and priority 1 is what
  // lets this one win over the layer used first.
  ObjectPtr inBar = MakePoint(glm::vec3(0.0f), 0.1f, 1);
  scene.AddObject(inDefault, "Default");
  scene.AddObject(inBar, "scaleBar");
  EXPECT_EQ(scene.Pick(glm::vec3(0.0f), 0.0f), inBar);

  scene.SetLayerFlag("scaleBar", false);
  // The layer flag is written through to the objects' own visibility, so whoever holds an object
  // sees the change as well.
  EXPECT_FALSE(inBar->IsVisible());
  EXPECT_TRUE(inDefault->IsVisible());
  EXPECT_EQ(scene.Pick(glm::vec3(0.0f), 0.0f), inDefault);
  scene.SetLayerFlag("scaleBar", true);
  EXPECT_EQ(scene.Pick(glm::vec3(0.0f), 0.0f), inBar);
  scene.SetLayerFlag("plots", false);  // no such layer: nothing happens
  EXPECT_EQ(scene.GetLayerNames(), (std::vector<std::string>{"Default", "scaleBar"}));

  const std::weak_ptr<InteractiveObject> watch = inBar;
  // The test has to let go first; otherwise its own reference would keep the object alive and the
  // weak pointer could not show that clearing dropped it.
  inBar.reset();
  scene.ClearLayer("scaleBar");
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(scene.GetLayerNames(), (std::vector<std::string>{"Default", "scaleBar"}));
  EXPECT_EQ(scene.Pick(glm::vec3(0.0f), 0.0f), inDefault);
  scene.ClearLayer("nowhere");
  EXPECT_EQ(scene.GetLayerNames(), (std::vector<std::string>{"Default", "scaleBar"}));
}

TEST(ObjectScene, EmptyPointersAreNotRegistered) {
  ObjectScene scene;
  const ObjectPtr point = MakePoint(glm::vec3(0.0f));
  scene.AddObject(nullptr, "Default");
  // The empty pointers stand on both sides of the valid one, so skipping them must not end the
  // walk through the list. Pick and the sweep run afterwards because both go through the stored
  // entries.
  scene.AddObjects({nullptr, point, nullptr}, "Default");
  EXPECT_EQ(scene.GetLayerObjects("Default"), (std::vector<ObjectPtr>{point}));
  EXPECT_EQ(scene.Pick(glm::vec3(0.0f), 0.0f), point);
  scene.ForEachObject();
  EXPECT_EQ(scene.GetLayerObjects("Default"), (std::vector<ObjectPtr>{point}));
}

// An object whose last owner is the scene dies when the scene drops it; if
// what it holds calls back into the scene then, the scene must not still
// hold its own (non-recursive) mutex.
TEST(ObjectScene, ObjectsDroppedByTheSceneMayCallBackIntoIt) {
  // The destructor is the probe: it runs while the scene is dropping the object, and both reads
  // the scene and adds to it.
  struct CallsBack {
    explicit CallsBack(ObjectScene* owner) : scene(owner) {}
    // A copy would run the destructor a second time and put an extra object into "after", which
    // would spoil the count at the end.
    CallsBack(const CallsBack&) = delete;
    ObjectScene* scene;
    ~CallsBack() {
      scene->Pick(glm::vec3(0.0f), 0.0f);
      scene->AddObject(MakePoint(glm::vec3(9.0f)), "after");
    }
  };
  ObjectScene scene;
  // The sweep has to come first. The object each destructor adds to "after" is held by the scene
  // alone, so a sweep in the second round would drop the one from the first round and leave 1, not
  // 2.
  for (const std::string how : {"sweep", "clear"}) {
    SCOPED_TRACE(how);
    ObjectPtr point = MakePoint(glm::vec3(0.0f));
    auto callsBack = std::make_shared<CallsBack>(&scene);
    // The callback's capture becomes the only owner once the local pointer is reset, so the chain
    // runs from scene to point to callback to CallsBack, and dropping the point sets off the
    // destructor.
    point->SetPressCallback([callsBack] {});
    callsBack.reset();
    scene.AddObject(point, how);
    const std::weak_ptr<InteractiveObject> watch = point;
    point.reset();
    if (how == "sweep") {
      scene.ForEachObject();
    } else {
      scene.ClearLayer(how);
    }
    EXPECT_TRUE(watch.expired());
  }
  EXPECT_EQ(scene.GetLayerObjects("after").size(), 2u);
}

// Random scripts against the Python model of the scene.

std::string RunModel(const std::string& arguments) {
  std::string output;
  // The script's path is quoted because it may contain spaces; the arguments are not, so the shell
  // splits "cases 1 12 400" into four words.
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                         "/scene_model.py") +
                                                 " " + arguments,
                                             &output);
  // An ASSERT cannot be used in a function that returns a value, so the output is returned even
  // after a failure and the caller checks how many cases it holds.
  EXPECT_EQ(status, 0) << output;
  return output;
}

// Parses straight to single precision, without rounding through double first. A word that is no
// number gives 0.
float ToFloat(const std::string& word) { return std::strtof(word.c_str(), nullptr); }

// Runs a script on the engine's classes and prints what the model prints.
class ScriptRunner {
 public:
  std::string Run(const std::string& script) {
    std::string out;
    for (const TestSupport::ScriptOperation& operation : TestSupport::ScriptOperations(script)) {
      const std::string& line = operation.line;
      const std::vector<std::string>& w = operation.words;
      const std::string& op = w[0];
      if (op == "point" || op == "fixed") {
        // The words are the id, three coordinates and the radius, at indices 1 to 5.
        std::shared_ptr<InteractivePoint> point =
            op == "point" ? std::make_shared<InteractivePoint>() : std::make_shared<FixedInteractivePoint>();
        point->SetPosition(Vec3(w, 2));
        point->SetRadius(ToFloat(w[5]));
        Register(std::stoi(w[1]), point);
      } else if (op == "cuboid") {
        auto box = std::make_shared<InteractiveCuboid>();
        box->SetPosition(Vec3(w, 2));
        box->SetBoxSize(Vec3(w, 5));
        box->SetBoxScale(ToFloat(w[8]));
        Register(std::stoi(w[1]), box);
      } else if (op == "pose") {
        // Starting from the identity keeps the last row and column at 0, 0, 0, 1, as the script
        // gives only the 3x3 part. It comes column by column, as glm indexes it: column 1, row 2
        // is word 5 + 3 + 2 = 10.
        glm::mat4 rotation(1.0f);
        for (int column = 0; column < 3; ++column) {
          for (int row = 0; row < 3; ++row) rotation[column][row] = ToFloat(w[5 + column * 3 + row]);
        }
        Owned(w[1])->SetPositionRotation(Vec3(w, 2), rotation);
      } else if (op == "transform") {
        // All sixteen elements are read, column by column from word 2, so no starting value is
        // needed; the translation column is words 14 to 16.
        glm::mat4 matrix;
        for (int column = 0; column < 4; ++column) {
          for (int row = 0; row < 4; ++row) matrix[column][row] = ToFloat(w[2 + column * 4 + row]);
        }
        Owned(w[1])->SetTransform(matrix);
      } else if (op == "visible") {
        Owned(w[1])->SetVisible(w[2] == "1");
      } else if (op == "priority") {
        Owned(w[1])->SetPriority(std::stoi(w[2]));
      } else if (op == "add") {
        m_scene.AddObject(Owned(w[1]), w[2]);
      } else if (op == "addmany") {
        // This list shares ownership only until the end of the branch, so it does not hold back a
        // later sweep.
        std::vector<ObjectPtr> objects;
        for (std::size_t i = 2; i < w.size(); ++i) objects.push_back(Owned(w[i]));
        m_scene.AddObjects(objects, w[1]);
      } else if (op == "remove") {
        // Looked up through the weak map because a released object can still be alive in a layer
        // and must then be found and removed.
        ObjectPtr object = m_weak[std::stoi(w[1])].lock();
        // A dead object is in no layer; a fresh one stands for it.
        if (!object) object = std::make_shared<InteractivePoint>();
        const bool found = m_scene.RemoveObject(object, w[2]);
        out += "remove " + w[1] + " " + w[2] + (found ? " 1\n" : " 0\n");
      } else if (op == "clear") {
        m_scene.ClearLayer(w[1]);
      } else if (op == "flag") {
        m_scene.SetLayerFlag(w[1], w[2] == "1");
      } else if (op == "release") {
        // The object dies here if no layer holds it; otherwise it stays pickable until a sweep, a
        // clear or a removal drops it.
        m_owned.erase(std::stoi(w[1]));
      } else if (op == "sweep") {
        m_scene.ForEachObject();
      } else if (op == "pick") {
        const ObjectPtr picked = m_scene.Pick(Vec3(w, 1), ToFloat(w[4]));
        // The id is found by address, not through the owners, because a pick may return an object
        // the script has released but not yet swept. An object that was never registered makes
        // at() throw.
        out += "pick " + (picked ? std::to_string(m_ids.at(picked.get())) : std::string("none")) + "\n";
      } else if (op == "dump") {
        // Prints layers in the scene's order and entries in list order, for example "dump
        // Default:3,1 scaleBar:" where the second layer is empty. This also compares the effect of
        // moving the last entry.
        out += "dump";
        for (const std::string& layer : m_scene.GetLayerNames()) {
          out += " " + layer + ":";
          const std::vector<ObjectPtr> objects = m_scene.GetLayerObjects(layer);
          for (std::size_t i = 0; i < objects.size(); ++i) {
            out += (i ? "," : "") + std::to_string(m_ids.at(objects[i].get()));
          }
        }
        out += "\n";
      } else {
        ADD_FAILURE() << "unknown operation: " << line;
      }
    }
    return out;
  }

 private:
  static glm::vec3 Vec3(const std::vector<std::string>& w, std::size_t first) {
    return glm::vec3(ToFloat(w[first]), ToFloat(w[first + 1]), ToFloat(w[first + 2]));
  }
  void Register(int id, const ObjectPtr& object) {
    m_owned[id] = object;
    m_weak[id] = object;
    m_ids[object.get()] = id;
  }
  ObjectPtr Owned(const std::string& id) { return m_owned.at(std::stoi(id)); }

  ObjectScene m_scene;
  // Stands for everyone outside the scene who holds an object: erasing an entry is what makes the
  // object ripe for the sweep.
  std::map<int, ObjectPtr> m_owned;
  // Entries stay after a release, so a later remove can tell a living object from a dead one.
  std::map<int, std::weak_ptr<InteractiveObject>> m_weak;
  // The addresses serve as keys only and are never dereferenced. An entry may outlive its object;
  // a new object at the same address overwrites it in Register, so a living object always maps to
  // its own id.
  std::map<const InteractiveObject*, int> m_ids;
};

TEST(ObjectScene, RandomScriptsAgreeWithThePythonModel) {
  // A failing seed's script: `<model> generate SEED 400`.
  const std::vector<TestSupport::ModelCase> cases = TestSupport::ParseModelCases(RunModel("cases 1 12 400"));
  // Without this check, a model that printed nothing would leave the loop empty and the test would
  // pass.
  ASSERT_EQ(cases.size(), 12u);
  for (const TestSupport::ModelCase& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    const std::vector<std::string>& expected = c.expected;
    // Each case gets a fresh runner, so no objects, ids or layer order carry over between seeds.
    const std::vector<std::string> actual = TestSupport::NonEmptyLines(ScriptRunner().Run(c.script));
    // Must hold before the loop, which indexes both lists together. An undecided pick still takes
    // up a line on each side, so the later lines stay aligned.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // The model leaves out picks that single precision could decide
      // either way.
      if (expected[i] == "pick ?") continue;
      EXPECT_EQ(actual[i], expected[i]) << "output line " << i + 1;
    }
  }
}

}  // namespace
