// The measurements' labels in the room: where a placed, grabbed or loaded
// label stands and what the store keeps of it (Python's LevelDB binding and
// struct read the store, numpy does the placement's arithmetic from the
// model matrix the project reports), which labels the object scene holds,
// and the labels that outlive their manager or their measurement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "interactiveobject/interactivepointdualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "multiplayer/multiplayerclient.h"
#include "platform/messagebox.h"
#include "projectfileio/dbaccessor.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/logcapture.h"
#include "support/oraclestore.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"

namespace {

using Kind = MeasuringToolManager::LabelKind;
using LabelPtr = std::shared_ptr<InteractivePointDualTransformation>;

std::string Script() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/labels_oracle.py"; }

std::string G(float value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
  return text;
}

std::string Words(const glm::vec3& v) { return G(v.x) + " " + G(v.y) + " " + G(v.z); }

// Column by column, as labels_oracle.py reads it.
std::string MatrixArgument(const glm::mat4& m) {
  std::string text;
  for (int column = 0; column < 4; ++column)
    for (int row = 0; row < 4; ++row) text += (text.empty() ? "" : ",") + G(m[column][row]);
  return text;
}

glm::vec3 ParseVec3(const std::string& text) {
  std::istringstream in(text);
  glm::vec3 v(0.0f);
  in >> v.x >> v.y >> v.z;
  EXPECT_FALSE(in.fail()) << "not three numbers: " << text;
  return v;
}

// numpy: model × (p, w), or inverse(model) × (p, w); then divided by
// `divide` when given.
glm::vec3 Numpy(const glm::mat4& model, const glm::vec3& p, float w, bool inverse,
                const glm::vec3* divide = nullptr) {
  std::string command = std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(Script()) + " map " +
                        MatrixArgument(model) + " " + G(w) + " " + Words(p);
  if (inverse) command += " inverse";
  if (divide != nullptr) command += " divide " + Words(*divide);
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(command + " 2>&1", &output), 0) << output;
  return ParseVec3(output);
}

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 2e-6f) {
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i << ": " << Words(actual) << " vs "
                                                   << Words(expected);
}

// Label records as labels_oracle.py reads them: kind and number -> text.
struct StoredLabel {
  std::string kind;
  int number = 0;
  glm::vec3 position{0.0f};
};

class Store : public TestSupport::OracleStore {
 public:
  Store() : OracleStore(Script(), "meta") {}
  void Write(const std::string& listing) { ClosedWithFile("write", listing); }
  std::vector<StoredLabel> Labels() {
    std::vector<StoredLabel> labels;
    std::istringstream in(Closed("labels", "default"));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      StoredLabel label;
      words >> label.kind >> label.number;
      if (label.kind == "damaged") {
        ADD_FAILURE() << line;
        continue;
      }
      words >> label.position.x >> label.position.y >> label.position.z;
      labels.push_back(label);
    }
    return labels;
  }
};

// The stored label of `kind` numbered `number`; fails the test without one.
glm::vec3 StoredAt(const std::vector<StoredLabel>& labels, const std::string& kind, int number) {
  for (const StoredLabel& label : labels)
    if (label.kind == kind && label.number == number) return label.position;
  ADD_FAILURE() << "no " << kind << " label position " << number << " stored";
  return glm::vec3(0.0f);
}

// "distance 1, angle 2": which label records exist.
std::string Numbers(const std::vector<StoredLabel>& labels) {
  std::string text;
  for (const StoredLabel& label : labels) text += (text.empty() ? "" : ", ") + label.kind + " " + std::to_string(label.number);
  return text;
}

// Scripted answers of the assertion dialog (Debug, Ignore, Continue): every
// box is answered Continue and kept.
class ContinueBoxes {
 public:
  ContinueBoxes() {
    m_saved = Platform::SetMessageBoxHandler([this](const Platform::MessageBoxRequest& request) {
      m_texts.push_back(request.title + "\n" + request.text);
      return Platform::k_answerCancel;
    });
  }
  ~ContinueBoxes() { Platform::SetMessageBoxHandler(m_saved); }
  ContinueBoxes(const ContinueBoxes&) = delete;
  ContinueBoxes& operator=(const ContinueBoxes&) = delete;
  const std::vector<std::string>& Texts() const { return m_texts; }

 private:
  Platform::MessageBoxHandler m_saved;
  std::vector<std::string> m_texts;
};

// A session Core with an object scene and a current voxel project whose
// placement the test sets; the manager under test is the test's own.
class LabelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_core.AddObjectScene();
    // The labels ask the current project for its placement only. A project
    // made with a Core would build its geometry renderers, which need GL.
    m_project = std::make_unique<VoxelProject>();
    m_core.SetCurrentProject(m_project.get());
    ASSERT_EQ(m_core.GetCurrentProject(), m_project.get());
  }
  void TearDown() override {
    m_manager.reset();
    m_core.SetCurrentProject(nullptr);
    m_project.reset();
  }

  ITransformation& Placement() { return *m_project->GetTransformation(); }
  glm::mat4 Model() { return Placement().GetModelMatrix(); }

  // Turned, moved, shrunk and with an uneven voxel scale: no axis of the
  // model matrix is the identity's, and its inverse differs from its
  // transpose.
  void PlaceProject(float angle = 0.7f, float scale = 0.35f) {
    Placement().SetPosition(glm::vec3(0.1f, 0.25f, 1.4f));
    Placement().SetRotation(glm::rotate(glm::mat4(1.0f), angle, glm::normalize(glm::vec3(1.0f, 2.0f, -0.5f))));
    Placement().SetScale(scale);
    Placement().SetVoxelScale(glm::vec3(1.0f, 1.0f, 2.5f));
    ASSERT_NE(Model(), glm::mat4(1.0f));
  }

  // Each case of a table starts from an empty store.
  void FreshStore() {
    m_manager.reset();
    m_store = std::make_unique<Store>();
  }

  MeasuringToolManager& Open() {
    m_manager = std::make_unique<MeasuringToolManager>();
    m_manager->InjectCore(&m_core);
    m_manager->InjectDB(m_store->Db());
    return *m_manager;
  }

  std::vector<std::shared_ptr<InteractiveObject>> Layer(const char* name) {
    auto objects = m_core.GetObjectScene()->GetLayerObjects(name);
    std::sort(objects.begin(), objects.end());
    return objects;
  }
  static std::vector<std::shared_ptr<InteractiveObject>> Sorted(const std::vector<LabelPtr>& labels) {
    std::vector<std::shared_ptr<InteractiveObject>> objects(labels.begin(), labels.end());
    std::sort(objects.begin(), objects.end());
    return objects;
  }
  // Both layers hold exactly the manager's labels.
  void ExpectLayersMatch() {
    EXPECT_EQ(Layer(MeasuringToolManager::k_distanceLabelLayer), Sorted(m_manager->GetDistanceLabels()));
    EXPECT_EQ(Layer(MeasuringToolManager::k_angleLabelLayer), Sorted(m_manager->GetAngleLabels()));
  }

  void AddTwoAnchorDistance(const glm::vec3& from, const glm::vec3& to) { m_manager->AddDistance({from, to}, {}); }

  TestSupport::SessionCore m_core;
  std::unique_ptr<Store> m_store = std::make_unique<Store>();
  std::unique_ptr<VoxelProject> m_project;
  std::unique_ptr<MeasuringToolManager> m_manager;
};

// The two kinds differ only in their lists, layers and record families.
struct KindCase {
  const char* name;
  Kind kind;
  const char* layer;
  const char* stored;  // labels_oracle.py's kind word
  std::function<void(MeasuringToolManager&)> add;
  std::function<void(MeasuringToolManager&, const glm::vec3&)> place;
  std::function<const std::vector<LabelPtr>&(const MeasuringToolManager&)> labels;
};

std::vector<KindCase> Kinds() {
  return {
      {"Distance", Kind::Distance, MeasuringToolManager::k_distanceLabelLayer, "distance",
       [](MeasuringToolManager& m) { m.AddDistance({glm::vec3(0.0f), glm::vec3(1.0f, 0.0f, 0.0f)}, {}); },
       [](MeasuringToolManager& m, const glm::vec3& p) { m.PlaceDistanceLabel(p); },
       [](const MeasuringToolManager& m) -> const std::vector<LabelPtr>& { return m.GetDistanceLabels(); }},
      {"Angle", Kind::Angle, MeasuringToolManager::k_angleLabelLayer, "angle",
       [](MeasuringToolManager& m) {
         m.AddAngle(glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
       },
       [](MeasuringToolManager& m, const glm::vec3& p) { m.PlaceAngleLabel(p); },
       [](const MeasuringToolManager& m) -> const std::vector<LabelPtr>& { return m.GetAngleLabels(); }},
  };
}

// At (0, 0, 0) with the identity model matrix the label stands 0.012 in
// front (room −z); the store keeps that place in voxel units. A second call
// for the same measurement makes nothing.
TEST_F(LabelsTest, APlacedLabelStandsAtTheOffsetAndIsStoredInVoxelUnits) {
  ASSERT_EQ(Model(), glm::mat4(1.0f));
  const glm::vec3 voxelSize(2.0f, 4.0f, 0.5f);
  m_store->Write("voxelsize 2 4 0.5\n");
  for (const KindCase& c : Kinds()) {
    SCOPED_TRACE(c.name);
    MeasuringToolManager& manager = Open();
    c.add(manager);
    c.place(manager, glm::vec3(0.0f));
    ASSERT_EQ(c.labels(manager).size(), 1u);
    const LabelPtr label = c.labels(manager)[0];
    EXPECT_EQ(label->GetPosition(), glm::vec3(0.0f, 0.0f, -0.012f));
    EXPECT_EQ(label->GetSecondPosition(), glm::vec3(0.0f, 0.0f, -0.012f));
    EXPECT_EQ(label->GetIndex(), 1);
    EXPECT_FLOAT_EQ(label->GetRadius(), 0.01f);
    EXPECT_TRUE(label->IsVisible());
    EXPECT_TRUE(label->GetReleaseCallback());

    c.place(manager, glm::vec3(0.5f));
    EXPECT_EQ(c.labels(manager).size(), 1u);
    EXPECT_EQ(c.labels(manager)[0], label);
    ExpectLayersMatch();

    const std::vector<StoredLabel> stored = m_store->Labels();
    EXPECT_EQ(Numbers(stored), std::string(c.stored) + " 1");
    ExpectNear(StoredAt(stored, c.stored, 1), Numpy(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -0.012f), 1.0f, false,
                                                    &voxelSize));
    FreshStore();
    m_store->Write("voxelsize 2 4 0.5\n");
  }
}

// With a placed project: room = M × point + the offset, project =
// inverse(M) × room, stored = project / voxel size, all from numpy.
TEST_F(LabelsTest, APlacedLabelFollowsTheModelMatrixOfTheCurrentProject) {
  PlaceProject();
  const glm::mat4 model = Model();
  const glm::vec3 voxelSize(0.5f, 0.25f, 2.0f);
  m_store->Write("voxelsize 0.5 0.25 2\n");
  MeasuringToolManager& manager = Open();
  const glm::vec3 point(1.5f, -0.75f, 2.25f);
  manager.AddDistance({glm::vec3(1.0f, -1.0f, 2.0f), glm::vec3(2.0f, -0.5f, 2.5f)}, {});
  manager.PlaceDistanceLabel(point);
  manager.AddAngle(glm::vec3(3.0f, 0.0f, 0.0f), point, glm::vec3(0.0f, 0.0f, 3.0f));
  manager.PlaceAngleLabel(point);

  const glm::vec3 room = Numpy(model, point, 1.0f, false) + glm::vec3(0.0f, 0.0f, -0.012f);
  const glm::vec3 project = Numpy(model, room, 1.0f, true);
  const glm::vec3 voxels = Numpy(model, room, 1.0f, true, &voxelSize);
  const std::vector<StoredLabel> stored = m_store->Labels();
  EXPECT_EQ(Numbers(stored), "distance 1, angle 1");
  for (const KindCase& c : Kinds()) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.labels(manager).size(), 1u);
    ExpectNear(c.labels(manager)[0]->GetPosition(), room);
    ExpectNear(c.labels(manager)[0]->GetSecondPosition(), project, 2e-5f);
    ExpectNear(StoredAt(stored, c.stored, 1), voxels, 5e-5f);
  }
  ExpectLayersMatch();
}

// Only the newest measurement without a label gets one; a session that is
// active (states 2 and 3) gets none, and demo mode gets a label that the
// store does not keep.
TEST_F(LabelsTest, OnlyANewestMeasurementWithoutALabelGetsOneAndNoneInASession) {
  struct Case {
    const char* name;
    int clientState;
    bool demo;
    int measurementsBefore;  // added, without labels, before the measurement placed
    bool labelled;
    bool stored;
  };
  const Case cases[] = {
      {"Idle", 0, false, 0, true, true},
      {"Connecting", 1, false, 0, true, true},
      {"SessionState2", 2, false, 0, false, false},
      {"SessionState3", 3, false, 0, false, false},
      {"Ended", 4, false, 0, true, true},
      {"DemoMode", 0, true, 0, true, false},
      {"AnOlderMeasurementHasNoLabel", 0, false, 1, false, false},
  };
  for (const KindCase& k : Kinds()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(k.name) + " " + c.name);
      TestSupport::SettingsScope settings;
      settings.SetBool("demoMode", c.demo);
      FreshStore();
      MeasuringToolManager& manager = Open();
      for (int i = 0; i < c.measurementsBefore; ++i) k.add(manager);
      m_core.GetMultiplayerClient()->SetState(c.clientState);
      k.add(manager);
      k.place(manager, glm::vec3(0.25f));
      m_core.GetMultiplayerClient()->SetState(0);
      EXPECT_EQ(k.labels(manager).size(), c.labelled ? 1u : 0u);
      EXPECT_EQ(m_core.GetObjectScene()->GetLayerObjects(k.layer).size(), c.labelled ? 1u : 0u);
      EXPECT_EQ(Numbers(m_store->Labels()), c.stored ? std::string(k.stored) + " 1" : "");
    }
  }
}

// Placing before any measurement, or for a measurement that already has a
// label, makes nothing and stores nothing.
TEST_F(LabelsTest, PlacingWithoutANewMeasurementMakesNothing) {
  MeasuringToolManager& manager = Open();
  manager.PlaceDistanceLabel(glm::vec3(0.0f));
  manager.PlaceAngleLabel(glm::vec3(0.0f));
  EXPECT_TRUE(manager.GetDistanceLabels().empty());
  EXPECT_TRUE(manager.GetAngleLabels().empty());
  AddTwoAnchorDistance(glm::vec3(0.0f), glm::vec3(1.0f));
  manager.PlaceDistanceLabel(glm::vec3(0.0f));
  manager.PlaceAngleLabel(glm::vec3(0.0f));  // no angle yet
  EXPECT_EQ(manager.GetDistanceLabels().size(), 1u);
  EXPECT_TRUE(manager.GetAngleLabels().empty());
  EXPECT_EQ(Numbers(m_store->Labels()), "distance 1");
  ExpectLayersMatch();
}

// The layers hold exactly the manager's labels through placing, deleting
// the newest, clearing one kind and deleting the hovered one.
TEST_F(LabelsTest, TheLayersHoldExactlyTheManagersLabels) {
  PlaceProject();
  MeasuringToolManager& manager = Open();
  for (int i = 0; i < 3; ++i) {
    AddTwoAnchorDistance(glm::vec3(0.1f * i, 0.0f, 0.0f), glm::vec3(0.1f * i, 1.0f, 0.0f));
    manager.PlaceDistanceLabel(glm::vec3(0.1f * i, 0.5f, 0.0f));
    manager.AddAngle(glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f, 0.0f, 0.2f * i), glm::vec3(0.0f, 1.0f, 0.0f));
    manager.PlaceAngleLabel(glm::vec3(0.0f, 0.0f, 0.2f * i));
  }
  ASSERT_EQ(manager.GetDistanceLabels().size(), 3u);
  ASSERT_EQ(manager.GetAngleLabels().size(), 3u);
  ExpectLayersMatch();

  manager.DeleteDistance();
  EXPECT_EQ(manager.GetDistanceLabels().size(), 2u);
  ExpectLayersMatch();
  manager.DeleteAngle();
  EXPECT_EQ(manager.GetAngleLabels().size(), 2u);
  ExpectLayersMatch();

  // The hand at the second angle's vertex.
  const glm::vec3 vertex = manager.GetAngles()[1].position;
  ASSERT_EQ(manager.UpdateHover(Placement().ProjectToRoom(vertex), m_project.get(), false).kind, 2);
  const LabelPtr last = manager.GetAngleLabels()[1];
  manager.DeleteHovered(0);
  ASSERT_EQ(manager.GetAngleLabels().size(), 1u);
  EXPECT_NE(manager.GetAngleLabels()[0], last) << "the hovered angle's label went, not another";
  ExpectLayersMatch();

  manager.ClearDistanceLabels();
  EXPECT_TRUE(manager.GetDistanceLabels().empty());
  EXPECT_EQ(manager.GetAngleLabels().size(), 1u);
  ExpectLayersMatch();
  manager.ClearAngles();
  ExpectLayersMatch();
  EXPECT_TRUE(Layer(MeasuringToolManager::k_angleLabelLayer).empty());
}

// A grab maps the new room position at once with the inverse model matrix
// of the project current at that moment; the store keeps the place only
// when the label is let go (its fourth callback), whatever the write rule
// says.
TEST_F(LabelsTest, AGrabbedLabelMovesInTheProjectAtOnceAndIsStoredOnRelease) {
  struct Case {
    const char* name;
    bool demo;
    int clientStateAtGrab;
  };
  const Case cases[] = {
      {"Standard", false, 0},
      {"DemoMode", true, 0},
      {"DuringASession", false, 2},
  };
  const glm::vec3 voxelSize(2.0f, 0.5f, 1.25f);
  for (const KindCase& k : Kinds()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(k.name) + " " + c.name);
      TestSupport::SettingsScope settings;
      settings.SetBool("demoMode", c.demo);
      PlaceProject(0.7f, 0.35f);
      m_store->Write("voxelsize 2 0.5 1.25\n");
      MeasuringToolManager& manager = Open();
      k.add(manager);
      k.place(manager, glm::vec3(0.5f, 0.5f, 0.5f));
      ASSERT_EQ(k.labels(manager).size(), 1u);
      const LabelPtr label = k.labels(manager)[0];
      const std::string placed = Numbers(m_store->Labels());
      EXPECT_EQ(placed, c.demo ? "" : std::string(k.stored) + " 1");

      // The project is moved between the placing and the grab: the grab
      // maps with the matrix of now.
      PlaceProject(-0.4f, 0.8f);
      const glm::mat4 model = Model();
      m_core.GetMultiplayerClient()->SetState(c.clientStateAtGrab);
      m_store->Snapshot();
      const glm::vec3 room(0.3f, 1.1f, 0.9f);
      label->SetTransform(glm::translate(glm::mat4(1.0f), room));
      EXPECT_EQ(label->GetPosition(), room);
      ExpectNear(label->GetSecondPosition(), Numpy(model, room, 1.0f, true), 5e-6f);
      EXPECT_EQ(m_store->Snapshot(), "same\n") << "a grab alone stores nothing";

      label->GetReleaseCallback()();
      m_core.GetMultiplayerClient()->SetState(0);
      const std::vector<StoredLabel> stored = m_store->Labels();
      EXPECT_EQ(Numbers(stored), std::string(k.stored) + " 1");
      ExpectNear(StoredAt(stored, k.stored, 1), Numpy(model, room, 1.0f, true, &voxelSize), 1e-5f);

      FreshStore();
    }
  }
}

// After the first of two measurements is deleted by hand, the remaining
// label is number 1: its place is stored as position 1 at once, and so is
// its next move; nothing is left under position 2.
TEST_F(LabelsTest, AfterTheFirstIsDeletedTheRemainingLabelStoresAsPositionOne) {
  PlaceProject();
  const glm::vec3 voxelSize(2.0f, 2.0f, 4.0f);
  m_store->Write("voxelsize 2 2 4\n");
  for (const KindCase& k : Kinds()) {
    SCOPED_TRACE(k.name);
    MeasuringToolManager& manager = Open();
    if (k.kind == Kind::Distance) {
      AddTwoAnchorDistance(glm::vec3(-2.0f, 0.0f, 0.0f), glm::vec3(-1.0f, 0.0f, 0.0f));
      manager.PlaceDistanceLabel(glm::vec3(-1.5f, 0.0f, 0.0f));
      AddTwoAnchorDistance(glm::vec3(2.0f, 0.0f, 0.0f), glm::vec3(3.0f, 0.0f, 0.0f));
      manager.PlaceDistanceLabel(glm::vec3(2.5f, 0.0f, 0.0f));
    } else {
      manager.AddAngle(glm::vec3(-1.0f, 0.0f, 0.0f), glm::vec3(-2.0f, 0.0f, 0.0f), glm::vec3(-2.0f, 1.0f, 0.0f));
      manager.PlaceAngleLabel(glm::vec3(-2.0f, 0.0f, 0.0f));
      manager.AddAngle(glm::vec3(3.0f, 0.0f, 0.0f), glm::vec3(2.0f, 0.0f, 0.0f), glm::vec3(2.0f, 1.0f, 0.0f));
      manager.PlaceAngleLabel(glm::vec3(2.0f, 0.0f, 0.0f));
    }
    ASSERT_EQ(k.labels(manager).size(), 2u);
    const LabelPtr second = k.labels(manager)[1];
    const glm::vec3 secondPlace = second->GetSecondPosition();

    // The hand at the first measurement's first point (anchor or vertex).
    const glm::vec3 first(-2.0f, 0.0f, 0.0f);
    ASSERT_NE(manager.UpdateHover(Placement().ProjectToRoom(first), m_project.get(), false).kind, 0);
    manager.DeleteHovered(0);
    ASSERT_EQ(k.labels(manager).size(), 1u);
    EXPECT_EQ(k.labels(manager)[0], second);
    EXPECT_EQ(second->GetIndex(), 1);
    ExpectLayersMatch();
    std::vector<StoredLabel> stored = m_store->Labels();
    EXPECT_EQ(Numbers(stored), std::string(k.stored) + " 1");
    ExpectNear(StoredAt(stored, k.stored, 1), secondPlace / voxelSize, 1e-5f);

    const glm::mat4 model = Model();
    const glm::vec3 room(-0.2f, 0.6f, 1.2f);
    second->SetTransform(glm::translate(glm::mat4(1.0f), room));
    second->GetReleaseCallback()();
    stored = m_store->Labels();
    EXPECT_EQ(Numbers(stored), std::string(k.stored) + " 1");
    ExpectNear(StoredAt(stored, k.stored, 1), Numpy(model, room, 1.0f, true, &voxelSize), 1e-5f);
    FreshStore();
    m_store->Write("voxelsize 2 2 4\n");
  }
}

// A label that a tool still holds after its measurement went (deleted by
// the other hand, or the lists reloaded) is no longer the store's: letting
// it go must not overwrite the place of the label that now has its number.
TEST_F(LabelsTest, ALabelThatLostItsMeasurementStoresNothingWhenLetGo) {
  PlaceProject();
  m_store->Write("voxelsize 1 1 1\n");
  MeasuringToolManager& manager = Open();
  AddTwoAnchorDistance(glm::vec3(-2.0f, 0.0f, 0.0f), glm::vec3(-1.0f, 0.0f, 0.0f));
  manager.PlaceDistanceLabel(glm::vec3(-1.5f, 0.0f, 0.0f));
  AddTwoAnchorDistance(glm::vec3(2.0f, 0.0f, 0.0f), glm::vec3(3.0f, 0.0f, 0.0f));
  manager.PlaceDistanceLabel(glm::vec3(2.5f, 0.0f, 0.0f));
  const LabelPtr held = manager.GetDistanceLabels()[0];
  held->SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(5.0f, 5.0f, 5.0f)));

  ASSERT_EQ(manager.UpdateHover(Placement().ProjectToRoom(glm::vec3(-2.0f, 0.0f, 0.0f)), m_project.get(), true).kind,
            1);
  manager.DeleteHovered(1);
  ASSERT_EQ(manager.GetDistanceLabels().size(), 1u);
  m_store->Snapshot();
  held->GetReleaseCallback()();
  EXPECT_EQ(m_store->Snapshot(), "same\n");

  // The same after a reload: the loaded label 1 keeps its stored place.
  const LabelPtr beforeReload = manager.GetDistanceLabels()[0];
  manager.InjectDB(m_store->Db());
  ASSERT_EQ(manager.GetDistanceLabels().size(), 1u);
  ASSERT_NE(manager.GetDistanceLabels()[0], beforeReload);
  beforeReload->SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(-5.0f)));
  m_store->Snapshot();
  beforeReload->GetReleaseCallback()();
  EXPECT_EQ(m_store->Snapshot(), "same\n");
  // The label that is the manager's still stores.
  manager.GetDistanceLabels()[0]->GetReleaseCallback()();
  EXPECT_EQ(Numbers(m_store->Labels()), "distance 1");
}

// A second rotation without a unit corner is reported (answered Continue
// here) and the place is stored all the same.
TEST_F(LabelsTest, ASecondRotationWithoutUnitCornerIsReportedAndStoredAllTheSame) {
  const glm::vec3 voxelSize(2.0f, 2.0f, 2.0f);
  m_store->Write("voxelsize 2 2 2\n");
  MeasuringToolManager& manager = Open();
  AddTwoAnchorDistance(glm::vec3(0.0f), glm::vec3(1.0f));
  manager.PlaceDistanceLabel(glm::vec3(0.5f));
  const LabelPtr label = manager.GetDistanceLabels()[0];

  ContinueBoxes boxes;
  TestSupport::LogCapture log;
  glm::mat4 skewed(1.0f);
  skewed[3][3] = 3.0f;
  const glm::vec3 place(0.4f, -0.6f, 1.8f);
  label->SetSecondTransform(place, skewed);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_NE(boxes.Texts()[0].find("rotationMatrix[3][3] is not 1.f"), std::string::npos) << boxes.Texts()[0];
  EXPECT_NE(boxes.Texts()[0].find("m_secondRotation[3][3] == 1.f"), std::string::npos) << boxes.Texts()[0];
  EXPECT_TRUE(log.Has("interactiveobject\\interactivepointdualtransformation(")) << log.Text();
  EXPECT_EQ(label->GetSecondRotation()[3][3], 3.0f);

  label->GetReleaseCallback()();
  const std::vector<StoredLabel> stored = m_store->Labels();
  ExpectNear(StoredAt(stored, "distance", 1), Numpy(glm::mat4(1.0f), place, 1.0f, false, &voxelSize));
}

// The labels outlive their manager in the scene and in a tool's hands: once
// the manager is gone, letting one go stores nothing, and a grab still only
// moves it. The manager's end empties both layers.
TEST_F(LabelsTest, LabelsThatOutliveTheirManagerStoreNothing) {
  PlaceProject();
  m_store->Write("voxelsize 1 2 3\n");
  MeasuringToolManager& manager = Open();
  AddTwoAnchorDistance(glm::vec3(0.0f), glm::vec3(1.0f));
  manager.PlaceDistanceLabel(glm::vec3(0.5f));
  manager.AddAngle(glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
  manager.PlaceAngleLabel(glm::vec3(0.0f));
  const LabelPtr distance = manager.GetDistanceLabels()[0];
  const LabelPtr angle = manager.GetAngleLabels()[0];
  ASSERT_EQ(Layer(MeasuringToolManager::k_distanceLabelLayer).size(), 1u);
  ASSERT_EQ(Layer(MeasuringToolManager::k_angleLabelLayer).size(), 1u);
  // Something else in the scene is no business of the manager's end.
  auto other = std::make_shared<InteractivePointDualTransformation>(1);
  m_core.GetObjectScene()->AddObject(other, "OtherLabels");

  m_store->Snapshot();
  m_manager.reset();
  EXPECT_TRUE(Layer(MeasuringToolManager::k_distanceLabelLayer).empty());
  EXPECT_TRUE(Layer(MeasuringToolManager::k_angleLabelLayer).empty());
  EXPECT_EQ(m_core.GetObjectScene()->GetLayerObjects("OtherLabels").size(), 1u);

  const glm::mat4 model = Model();
  for (const LabelPtr& label : {distance, angle}) {
    const glm::vec3 room(0.7f, 0.2f, 1.0f);
    label->SetTransform(glm::translate(glm::mat4(1.0f), room));
    ExpectNear(label->GetSecondPosition(), Numpy(model, room, 1.0f, true), 5e-6f);
    label->GetReleaseCallback()();
  }
  EXPECT_EQ(m_store->Snapshot(), "same\n");
}

// The load puts every label at M × its project place; a label without a
// stored place stands at its measurement's last anchor (or vertex) plus
// the room offset mapped as a direction, inverse(M) × (0, 0, −0.012, 0).
// The load stores none of those places, and a loaded label stores its
// place when let go.
TEST_F(LabelsTest, LoadedLabelsStandWhereTheModelMatrixPutsTheirPlaces) {
  PlaceProject();
  const glm::mat4 model = Model();
  const glm::vec3 voxelSize(2.0f, 2.0f, 4.0f);
  m_store->Write(
      "voxelsize 2 2 4\n"
      "count default distance 2\n"
      "distance default 1 1 0 0 0\n"
      "distance default 1 2 1 0 0\n"
      "distance default 2 1 0 1 0\n"
      "distance default 2 2 0.5 1 0.25\n"
      "distance default 2 3 1.5 -0.5 0.75\n"
      "label default distance 1 0.25 0.5 -0.125\n"
      "count default angle 2\n"
      "angle default 1 0 0 0 1 0 0 0 1 0\n"
      "angle default 2 -1 0.5 0.25 1 0 0 0 1 0\n"
      "label default angle 1 0.75 -0.25 0.5\n");
  m_store->Snapshot();
  MeasuringToolManager& manager = Open();
  EXPECT_EQ(m_store->Snapshot(), "same\n") << "a clean load writes nothing";
  ASSERT_EQ(manager.GetDistanceLabels().size(), 2u);
  ASSERT_EQ(manager.GetAngleLabels().size(), 2u);
  ExpectLayersMatch();

  const glm::vec3 offset = Numpy(model, glm::vec3(0.0f, 0.0f, -0.012f), 0.0f, true);
  struct Expected {
    const char* name;
    LabelPtr label;
    int index;
    glm::vec3 place;  // project coordinates
  };
  const Expected expected[] = {
      {"StoredDistanceLabel", manager.GetDistanceLabels()[0], 1, glm::vec3(0.25f, 0.5f, -0.125f) * voxelSize},
      {"DefaultDistanceLabel", manager.GetDistanceLabels()[1], 2, glm::vec3(1.5f, -0.5f, 0.75f) * voxelSize + offset},
      {"StoredAngleLabel", manager.GetAngleLabels()[0], 1, glm::vec3(0.75f, -0.25f, 0.5f) * voxelSize},
      {"DefaultAngleLabel", manager.GetAngleLabels()[1], 2, glm::vec3(-1.0f, 0.5f, 0.25f) * voxelSize + offset},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.label->GetIndex(), e.index);
    ExpectNear(e.label->GetSecondPosition(), e.place, 1e-5f);
    ExpectNear(e.label->GetPosition(), Numpy(model, e.place, 1.0f, false), 5e-6f);
    EXPECT_FLOAT_EQ(e.label->GetRadius(), 0.01f);
  }
  // The default place is 0.012 in front of the last anchor in the room too.
  ExpectNear(manager.GetDistanceLabels()[1]->GetPosition(),
             Numpy(model, glm::vec3(1.5f, -0.5f, 0.75f) * voxelSize, 1.0f, false) + glm::vec3(0.0f, 0.0f, -0.012f),
             5e-6f);

  manager.GetDistanceLabels()[1]->GetReleaseCallback()();
  manager.GetAngleLabels()[1]->GetReleaseCallback()();
  const std::vector<StoredLabel> stored = m_store->Labels();
  EXPECT_EQ(Numbers(stored), "distance 1, distance 2, angle 1, angle 2");
  ExpectNear(StoredAt(stored, "distance", 2), expected[1].place / voxelSize, 1e-5f);
  ExpectNear(StoredAt(stored, "angle", 2), expected[3].place / voxelSize, 1e-5f);
  ExpectNear(StoredAt(stored, "distance", 1), glm::vec3(0.25f, 0.5f, -0.125f), 0.0f);
}

}  // namespace
