// Scene nodes, render proxies and the per-frame scene: the world matrix cache
// and when it is refreshed, the tree operations, what Add collects, the
// uniforms a drawn proxy leaves in its program (read back from GL and checked
// against numpy), the instanced path that leaves the owner's instance data
// alone, and proxies that cannot be drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>

#include "meshdrawtestsupport.h"
#include "shadertestsupport.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfscene/vfmesh.h"
#include "vfframework/vfscene/vfrenderproxy.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

using MeshDrawTestSupport::Take;
using MeshDrawTestSupport::Target;

glm::mat4 Translate(float x, float y, float z) { return glm::translate(glm::mat4(1.0f), glm::vec3(x, y, z)); }
// Takes degrees for readable test values; glm::rotate expects radians.
glm::mat4 RotateZ(float degrees) {
  return glm::rotate(glm::mat4(1.0f), glm::radians(degrees), glm::vec3(0.0f, 0.0f, 1.0f));
}

// glm matrices are indexed column first, so actual[3] is the translation column.
void ExpectMatrixNear(const glm::mat4& actual, const glm::mat4& expected, float tolerance = 1e-5f) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << "column " << c << " row " << r;
  }
}

// ---- Nodes (no GL) ----------------------------------------------------------

TEST(SceneNodeTest, WorldMatrixIsCachedUntilSetDirty) {
  // Only the root is given an owner below. The nodes added under it are not deleted here, which
  // leaves them to the tree.
  auto* root = new VF::SceneNode("root", false);
  auto* child = new VF::SceneNode("child", root);
  // The second constructor argument is the tree's root, not the parent. The parent is set by
  // AddChild, here to child.
  auto* grandchild = new VF::SceneNode("grandchild", root);
  root->AddChild(child);
  child->AddChild(grandchild);
  std::unique_ptr<VF::SceneNode> owner(root);

  root->GetLocalMatrices()[0] = Translate(1, 0, 0);
  child->GetLocalMatrices()[0] = RotateZ(90);
  grandchild->GetLocalMatrices()[0] = Translate(0, 2, 0);
  // Parent first: the child's rotation acts before the root's translation.
  ExpectMatrixNear(grandchild->GetWorldMatrix(), Translate(1, 0, 0) * RotateZ(90) * Translate(0, 2, 0));
  // The origin is moved by (0, 2, 0), turned by 90 degrees to (-2, 0, 0), then moved by 1 along x,
  // which gives (-1, 0, 0). The reverse order of multiplication would end elsewhere.
  const glm::vec4 origin = grandchild->GetWorldMatrix() * glm::vec4(0, 0, 0, 1);
  EXPECT_NEAR(origin.x, -1.0f, 1e-6f);
  EXPECT_NEAR(origin.y, 0.0f, 1e-6f);

  // The root has no cache: a new local matrix shows at once.
  root->GetLocalMatrices()[0] = Translate(5, 0, 0);
  ExpectMatrixNear(root->GetWorldMatrix(), Translate(5, 0, 0));
  // Its descendants keep their cached matrices until the root is marked.
  ExpectMatrixNear(grandchild->GetWorldMatrix(), Translate(1, 0, 0) * RotateZ(90) * Translate(0, 2, 0));
  // Writing through GetLocalMatrices marks nothing, so the caller has to call SetDirty. The mark
  // reaches the grandchild, and reading its world matrix computes it anew and clears the mark.
  root->SetDirty();
  EXPECT_TRUE(grandchild->IsDirty());
  ExpectMatrixNear(grandchild->GetWorldMatrix(), Translate(5, 0, 0) * RotateZ(90) * Translate(0, 2, 0));
  EXPECT_FALSE(grandchild->IsDirty());
  // Only entry 0 of the local matrices takes part.
  child->GetLocalMatrices().push_back(Translate(100, 100, 100));
  // Without this mark the cached matrix would be returned, and the check would pass even if entry
  // 1 took part.
  child->SetDirty();
  ExpectMatrixNear(grandchild->GetWorldMatrix(), Translate(5, 0, 0) * RotateZ(90) * Translate(0, 2, 0));
  // SetLocalMatrix marks the subtree itself.
  child->SetLocalMatrix(glm::mat4(1.0f));
  // With the child's rotation gone, (5, 0, 0) and (0, 2, 0) simply add up to (5, 2, 0).
  ExpectMatrixNear(grandchild->GetWorldMatrix(), Translate(5, 2, 0));
}

// Each case makes two calls on the root and then lists the flags expected on the three nodes. In
// the first case true sets all three flags and the false after it clears only the root's, which
// leaves false, true, true.
TEST(SceneNodeTest, SetInstancedPassesTrueDownAndFalseNot) {
  struct Case {
    bool first;
    bool second;
    bool root, child, grandchild;
  };
  const Case cases[] = {
      {true, false, false, true, true},   // false stays on the node
      {false, true, true, true, true},    // true reaches everything
      {false, false, false, false, false},
  };
  // The flags stay on the nodes between calls, so each case builds its own tree.
  for (const Case& c : cases) {
    VF::SceneNode root("root", false);
    auto* child = new VF::SceneNode("child", &root);
    auto* grandchild = new VF::SceneNode("grandchild", &root);
    root.AddChild(child);
    child->AddChild(grandchild);
    root.SetInstanced(c.first);
    root.SetInstanced(c.second);
    EXPECT_EQ(root.IsInstanced(), c.root);
    EXPECT_EQ(child->IsInstanced(), c.child);
    EXPECT_EQ(grandchild->IsInstanced(), c.grandchild);
  }
}

TEST(SceneNodeTest, AddChildMovesDetachesAndRerootsTheSubtree) {
  VF::SceneNode root("root", false);
  auto* a = new VF::SceneNode("a", &root);
  auto* b = new VF::SceneNode("b", &root);
  root.AddChild(a);
  root.AddChild(b);
  // Adding a child again moves it to the end.
  root.AddChild(a);
  // A repeated child is moved, not listed twice: the order a, b becomes b, a and the count stays
  // 2.
  ASSERT_EQ(root.GetChildCount(), 2);
  EXPECT_EQ(root.GetChild(0), b);
  EXPECT_EQ(root.GetChild(1), a);
  // The two ends differ: an index past the last child gives null, while a negative one throws.
  EXPECT_EQ(root.GetChild(2), nullptr);
  EXPECT_THROW(root.GetChild(-1), std::out_of_range);

  // A subtree from another tree: detached there, rerooted here, and its
  // cached world matrix made under the old parent is not used.
  auto* other = new VF::SceneNode("other", false);
  other->GetLocalMatrices()[0] = Translate(0, 0, 7);
  auto* moved = new VF::SceneNode("moved", other);
  auto* movedChild = new VF::SceneNode("movedChild", other);
  other->AddChild(moved);
  moved->AddChild(movedChild);
  // This read fills the cache with the matrix made under the old parent. Without it, a move that
  // failed to mark the subtree would go unnoticed.
  ExpectMatrixNear(movedChild->GetWorldMatrix(), Translate(0, 0, 7));
  b->AddChild(moved);
  EXPECT_EQ(other->GetChildCount(), 0);
  EXPECT_EQ(moved->GetParent(), b);
  EXPECT_EQ(moved->GetRoot(), &root);
  EXPECT_EQ(movedChild->GetRoot(), &root);
  // All nodes on the new path still have identity matrices, so the 7 along z must be gone.
  ExpectMatrixNear(movedChild->GetWorldMatrix(), glm::mat4(1.0f));
  // The moved nodes were detached from this tree, so deleting it must not take them along. They
  // now belong to the tree under root.
  delete other;

  // A root added as a child stops being a root.
  auto* formerRoot = new VF::SceneNode("formerRoot", true);
  formerRoot->GetLocalMatrices()[0] = Translate(1, 1, 1);
  root.GetLocalMatrices()[0] = Translate(2, 0, 0);
  // The former root reads its matrix live as a root but must go through its parent from here on:
  // (2, 0, 0) and (1, 1, 1) give (3, 1, 1).
  root.AddChild(formerRoot);
  EXPECT_EQ(formerRoot->GetRoot(), &root);
  ExpectMatrixNear(formerRoot->GetWorldMatrix(), Translate(3, 1, 1));
}

// Any of these links would make a walk up or down the tree endless. The cases are a node under
// itself, the root under its grandchild, and a parent under its own child; a null child is refused
// in the same way.
TEST(SceneNodeTest, AddChildRefusesNodesThatWouldMakeACycle) {
  TestSupport::LogCapture log;
  VF::SceneNode root("root", false);
  auto* child = new VF::SceneNode("child", &root);
  root.AddChild(child);
  auto* grandchild = new VF::SceneNode("grandchild", &root);
  child->AddChild(grandchild);

  child->AddChild(child);
  grandchild->AddChild(&root);
  grandchild->AddChild(child);
  child->AddChild(nullptr);
  // The tree is as it was, and each refusal was reported.
  EXPECT_EQ(root.GetChildCount(), 1);
  EXPECT_EQ(child->GetChildCount(), 1);
  EXPECT_EQ(grandchild->GetChildCount(), 0);
  EXPECT_EQ(child->GetParent(), &root);
  EXPECT_EQ(root.GetParent(), nullptr);
  // One warning is expected for each of the four calls, so a silent refusal fails here too.
  EXPECT_EQ(log.Count("W: Scene node"), 4u) << log.Text();
}

// One twin is a direct child of the root and the other lies deeper, under the first child. Depth
// first visits root, first, deep, second and so meets the deep one first; a search level by level
// would return the other.
TEST(SceneNodeTest, FindChildSearchesDepthFirstPreOrderFromTheNodeItself) {
  VF::SceneNode root("root", false);
  auto* first = new VF::SceneNode("first", &root);
  auto* second = new VF::SceneNode("twin", &root);
  auto* deep = new VF::SceneNode("twin", &root);
  root.AddChild(first);
  root.AddChild(second);
  first->AddChild(deep);
  EXPECT_EQ(root.FindChild("root"), &root);
  EXPECT_EQ(root.FindChild("twin"), deep);
  EXPECT_EQ(second->FindChild("twin"), second);
  // Names are compared with their case, and the search goes down only, so a node does not find its
  // ancestors.
  EXPECT_EQ(root.FindChild("Twin"), nullptr);
  EXPECT_EQ(first->FindChild("root"), nullptr);
}

// ---- Proxies (no GL) --------------------------------------------------------

TEST(RenderProxyTest, ColoursAreLinearisedAndAlphaKept) {
  // Colour channels are raised to the power 2.2: 0.5 becomes 0.2176 and 0.25 becomes 0.0474. The
  // piecewise sRGB curve would give about 0.2140 for 0.5 and miss the tolerance.
  VF::RenderProxy proxy;
  EXPECT_EQ(proxy.GetColors(), (std::vector<glm::vec4>{glm::vec4(1.0f)}));
  struct Case {
    glm::vec4 srgb;
    glm::vec4 linear;
  };
  const Case cases[] = {
      {{0.5f, 0.5f, 0.5f, 0.5f}, {0.2176376f, 0.2176376f, 0.2176376f, 0.5f}},
      {{1.0f, 0.0f, 0.25f, 0.3f}, {1.0f, 0.0f, 0.0473661f, 0.3f}},
  };
  for (const Case& c : cases) {
    const glm::vec4 stored = proxy.SetColor(c.srgb);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(stored[i], c.linear[i], 1e-6f);
      EXPECT_NEAR(proxy.GetColor()[i], c.linear[i], 1e-6f);
    }
    // SetColor replaces the list, so repeated calls leave one entry; only AddColor makes it grow.
    EXPECT_EQ(proxy.GetColors().size(), 1u);
  }
  proxy.AddColor({0.5f, 1.0f, 0.0f, 1.0f});
  ASSERT_EQ(proxy.GetColors().size(), 2u);
  EXPECT_NEAR(proxy.GetColors()[1].x, 0.2176376f, 1e-6f);
  // Clearing leaves no colour at all; the white entry of a new proxy does not come back.
  proxy.ClearColors();
  EXPECT_TRUE(proxy.GetColors().empty());
}

// Index 0 replaces the entry that a new proxy already has. Index 5 is past the end, so its matrix
// is appended as entry 1 without filling a gap, and the next call replaces that entry. The call
// without an index leaves its matrix as the only one.
TEST(RenderProxyTest, SetWorldMatrixReplacesOrAppends) {
  VF::RenderProxy proxy;
  proxy.SetWorldMatrix(Translate(1, 0, 0), 0);
  proxy.SetWorldMatrix(Translate(2, 0, 0), 5);
  proxy.SetWorldMatrix(Translate(3, 0, 0), 1);
  ASSERT_EQ(proxy.GetWorldMatrices().size(), 2u);
  EXPECT_EQ(proxy.GetWorldMatrices()[0], Translate(1, 0, 0));
  EXPECT_EQ(proxy.GetWorldMatrices()[1], Translate(3, 0, 0));
  proxy.SetWorldMatrix(Translate(4, 0, 0));
  EXPECT_EQ(proxy.GetWorldMatrices(), (std::vector<glm::mat4>{Translate(4, 0, 0)}));
}

// ---- Collecting (no GL) -----------------------------------------------------

TEST(SceneCollectTest, AddTakesTheGivenNodeButSkipsInvisibleSubtrees) {
  // The node given to Add is collected although it is invisible, since visibility is tested only
  // on the way down. The hidden child drops out together with the visible node beneath it.
  VF::SceneNode root("root", false);
  root.SetVisible(false);
  auto* hidden = new VF::SceneNode("hidden", &root);
  auto* underHidden = new VF::SceneNode("underHidden", &root);
  auto* shown = new VF::SceneNode("shown", &root);
  root.AddChild(hidden);
  hidden->AddChild(underHidden);
  root.AddChild(shown);
  hidden->SetVisible(false);
  root.GetLocalMatrices()[0] = Translate(0, 0, 1);
  shown->GetLocalMatrices()[0] = Translate(2, 0, 0);
  // The time field marks where each copy came from.
  for (auto [node, mark] : {std::pair{&root, 1.0f}, {hidden, 2.0f}, {underHidden, 3.0f}, {shown, 4.0f}}) {
    // A new proxy holds one matrix, so index 3 appends a second. The copies in the scene must end
    // with one matrix, while the node's own proxy keeps both.
    VF::RenderProxy proxy;
    proxy.SetTime(mark);
    proxy.SetWorldMatrix(Translate(9, 9, 9), 3);  // replaced by the node's world matrix
    node->AddProxy(proxy);
  }

  VF::Scene scene;
  // Adding the root collects marks 1 and 4, and adding the shown node collects 4 again. The scene
  // keeps duplicates, in the order in which they were added.
  scene.Add(&root).Add(shown);
  const std::vector<VF::RenderProxy>& list = scene.GetProxies();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].GetTime(), 1.0f);
  EXPECT_EQ(list[1].GetTime(), 4.0f);
  EXPECT_EQ(list[2].GetTime(), 4.0f);
  EXPECT_EQ(list[0].GetWorldMatrices(), (std::vector<glm::mat4>{Translate(0, 0, 1)}));
  // The invisible root still takes part in the world matrix: (0, 0, 1) and (2, 0, 0) give (2, 0,
  // 1).
  EXPECT_EQ(list[1].GetWorldMatrices(), (std::vector<glm::mat4>{Translate(2, 0, 1)}));
  // The node's own proxies are untouched.
  EXPECT_EQ(shown->GetProxies()[0].GetWorldMatrices().size(), 2u);
  scene.Clear();
  EXPECT_TRUE(scene.GetProxies().empty());
}

// The number of local matrices sets how many world matrices the collected proxy gets, but the
// value comes from entry 0 alone. The translations by 7 must not show up.
TEST(SceneCollectTest, ANodeWithThreeLocalMatricesGivesThreeEqualWorldMatrices) {
  VF::SceneNode root("root", true);
  root.GetLocalMatrices()[0] = Translate(1, 2, 3);
  root.GetLocalMatrices().push_back(Translate(7, 0, 0));
  root.GetLocalMatrices().push_back(Translate(0, 7, 0));
  root.AddProxy(VF::RenderProxy());
  VF::Scene scene;
  scene.Add(&root);
  ASSERT_EQ(scene.GetProxies().size(), 1u);
  EXPECT_EQ(scene.GetProxies()[0].GetWorldMatrices(), std::vector<glm::mat4>(3, Translate(1, 2, 3)));
}

// Two ticks may fall within one step of the clock, so the time may stay equal but must not go
// back.
TEST(SceneCollectTest, TickAdvancesTheTimeByTheClock) {
  VF::Scene scene;
  EXPECT_EQ(scene.GetTime(), 0.0f);
  float previous = 0.0f;
  for (int i = 0; i < 3; ++i) {
    scene.Tick();
    EXPECT_GE(scene.GetTime(), previous);
    previous = scene.GetTime();
  }
  // A real clock: the time stays far below the clock's absolute value.
  EXPECT_LT(scene.GetTime(), 60.0f);
}

// ---- Drawing (GL) -----------------------------------------------------------

struct Oracle {
  // Keyed by uniform name. The floats stand in the order in which glGetUniformfv returns them, so
  // a matrix is 16 values, column after column.
  std::map<std::string, std::vector<float>> values;
};

// The camera, tree and colour of the uniform test, as text for the oracle.
const char* const k_oracleArguments[] = {
    "eye=3,-4,2",        "target=0.5,0.25,0", "up=0,0,1",          "fovy=60",           "aspect=1",
    "near=0.1",          "far=50",            "root_t=1,2,3",      "root_axis=0,0,1",   "root_angle=30",
    "root_s=1,1,1",      "child_t=0.5,0,0",   "child_axis=1,1,0",  "child_angle=45",    "child_s=2,0.5,1",
    "colour=0.5,0.25,0.75,0.6",
};

// Runs the script and reads one uniform from each line of its output: a name followed by its
// numbers. A script that fails gives an empty result, which the caller detects by the number of
// uniforms.
Oracle RunOracle() {
  std::string command = std::string(VOXMIRA_PYTHON) + " " +
                        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/scene_oracle.py");
  // The arguments reach the shell without quotes, so an entry must not contain spaces or
  // characters that the shell interprets.
  for (const char* argument : k_oracleArguments) command += std::string(" ") + argument;
  std::string output;
  Oracle oracle;
  if (TestSupport::RunCommand(command, &output) != 0) return oracle;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    float value = 0.0f;
    while (words >> value) oracle.values[name].push_back(value);
  }
  return oracle;
}

// Helpers shared by the drawing tests: a program and material in two variants, a small mesh, a
// camera, and readers that fetch uniforms back from a program. A program keeps its uniform values
// after a draw, so the tests can read them once drawing is done.
class ProxyDrawTest : public MeshDrawTestSupport::DrawTest {
 protected:

  // Both variants come from the same two source files; the define chooses between buffer textures
  // and plain 2D samplers. EXPECT is used because ASSERT cannot stand in a function that returns a
  // value.
  static VF::Shader* SceneShader(bool tbo) {
    VF::Shader* shader = ShaderManager::GetInstance().GetShaderWithDefines(
        std::string("SCENE_TBO=") + (tbo ? "1" : "0"), "tests/scene.fs", "tests/scene.vs", "");
    EXPECT_NE(shader->GetProgram(), VF::Shader::k_noProgram);
    return shader;
  }

  // Each variant has its own material name, so the two programs are not mixed up in the library,
  // which lives as long as the process.
  static VF::MaterialInstancePtr SceneMaterial(bool tbo) {
    VF::MaterialPtr material =
        VF::MaterialLibrary::GetInstance().CreateMaterial(tbo ? "sceneTbo" : "scenePlain", SceneShader(tbo));
    return material->CreateInstance("sceneTest");
  }

  // A square of side 2 in the z = 0 plane, positions only.
  static std::shared_ptr<VF::Mesh> Square() {
    // Each vertex is three floats, hence 12 bytes. The six indices make two triangles that share
    // the diagonal from corner 0 to corner 2.
    auto mesh = std::make_shared<VF::Mesh>();
    const float corners[4][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    auto* vertices = reinterpret_cast<float*>(mesh->AllocateVertices(4, 12));
    for (int i = 0; i < 4; ++i) {
      for (int k = 0; k < 3; ++k) vertices[i * 3 + k] = corners[i][k];
    }
    const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::uint16_t* target = mesh->AllocateShortIndices(6);
    for (int i = 0; i < 6; ++i) target[i] = indices[i];
    mesh->SetAttributeOffset(VF::Mesh::Attribute::Position, 0);
    mesh->Upload(true, false);
    return mesh;
  }

  // Looks down -z from (0, 0, 5) at the origin: with a field of view of 90
  // degrees the square of side 2 at z = 0 fills 2/5 of the view.
  static VF::Camera FrontCamera() {
    VF::Camera camera;
    camera.SetFieldOfView(90.0f, 1.0f);
    camera.SetClipPlanes(0.1f, 100.0f);
    camera.SetUp(glm::vec3(0, 1, 0));
    camera.SetEye(glm::vec3(0, 0, 5));
    camera.LookAt(glm::vec3(0, 0, 0));
    camera.Update();
    return camera;
  }

  // Reads a float uniform back from the program. The unlikely start value makes a uniform that was
  // not read fail the comparison. OpenGL writes as many floats as the uniform has and knows
  // nothing of the vector's size, so count must not be smaller than that.
  static std::vector<float> Uniform(VF::Shader* shader, const char* name, int count) {
    std::vector<float> values(static_cast<std::size_t>(count), -12345.0f);
    // The location is -1 when the program has no active uniform of that name, which includes one
    // that the shader compiler has dropped as unused.
    const GLint location = glGetUniformLocation(shader->GetProgram(), name);
    EXPECT_NE(location, -1) << name;
    if (location != -1) glGetUniformfv(shader->GetProgram(), location, values.data());
    return values;
  }
  // The same for integers; a sampler's value is its texture unit.
  static GLint IntUniform(VF::Shader* shader, const char* name) {
    GLint value = -12345;
    const GLint location = glGetUniformLocation(shader->GetProgram(), name);
    EXPECT_NE(location, -1) << name;
    if (location != -1) glGetUniformiv(shader->GetProgram(), location, &value);
    return value;
  }
};

// The camera, tree and colour set here must match k_oracleArguments value by value. Changing one
// side alone makes the comparison fail.
TEST_F(ProxyDrawTest, DrawnUniformsEqualTheNumpyOracle) {
  const Oracle oracle = RunOracle();
  // The six are the four matrices, the eye position and the colour.
  ASSERT_EQ(oracle.values.size(), 6u) << "scene_oracle.py failed";

  VF::Camera camera;
  camera.SetFieldOfView(60.0f, 1.0f);
  camera.SetClipPlanes(0.1f, 50.0f);
  camera.SetUp(glm::vec3(0, 0, 1));
  camera.SetEye(glm::vec3(3, -4, 2));
  camera.LookAt(glm::vec3(0.5f, 0.25f, 0.0f));
  camera.Update();

  // Both programs must receive the same uniforms. Each round builds its own tree and scene, so
  // nothing carries over from the other variant.
  for (bool tbo : {true, false}) {
    SCOPED_TRACE(tbo ? "buffer-texture program" : "2D-sampler program");
    VF::SceneNode root("root", false);
    root.GetLocalMatrices()[0] = Translate(1, 2, 3) * RotateZ(30);
    auto* child = new VF::SceneNode("child", &root);
    root.AddChild(child);
    // Scale acts first, then rotation, then translation, as in the oracle. glm::rotate normalises
    // the axis, so (1, 1, 0) needs no preparation.
    child->GetLocalMatrices()[0] =
        Translate(0.5f, 0, 0) * glm::rotate(glm::mat4(1.0f), glm::radians(45.0f), glm::vec3(1, 1, 0)) *
        glm::scale(glm::mat4(1.0f), glm::vec3(2, 0.5f, 1));
    VF::RenderProxy proxy;
    proxy.SetMesh(Square());
    VF::MaterialInstancePtr material = SceneMaterial(tbo);
    proxy.SetMaterial(material);
    proxy.SetColor(glm::vec4(0.5f, 0.25f, 0.75f, 0.6f));
    proxy.SetUV0(glm::vec2(0.125f, 0.25f));
    proxy.SetUVT(glm::vec2(2.0f, 3.0f));
    proxy.SetRadius(0.375f);
    proxy.SetRimLight(0.625f);
    proxy.SetFullyLit(true);
    proxy.SetTime(99.0f);  // replaced by the scene's time
    child->AddProxy(proxy);

    VF::Scene scene;
    // The scene does not tick again in this round, so u_time can be compared with GetTime for
    // exact equality.
    scene.Tick();
    Target target(16);
    target.Clear(0, 0, 0, 0);
    scene.Add(&root);
    scene.Draw(camera);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Take().drawCalls, 1);
    // Draw uses up the list; a caller has to add the nodes again for the next frame.
    EXPECT_TRUE(scene.GetProxies().empty());

    VF::Shader* shader = material->GetShader();
    for (const char* name : {"u_VP", "u_W", "u_WVP", "u_IWVP"}) {
      const std::vector<float> actual = Uniform(shader, name, 16);
      const std::vector<float>& expected = oracle.values.at(name);
      for (int i = 0; i < 16; ++i) {
        // The tolerance grows with the value: an expected 50 may be off by 0.005, while anything
        // up to 1 may be off by 0.0001.
        EXPECT_NEAR(actual[i], expected[i], 1e-4f * std::max(1.0f, std::fabs(expected[i]))) << name << "[" << i << "]";
      }
    }
    const std::vector<float> eye = Uniform(shader, "u_eyePosition", 3);
    const std::vector<float> colour = Uniform(shader, "u_color", 4);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(eye[i], oracle.values.at("u_eyePosition")[i], 1e-4f);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(colour[i], oracle.values.at("u_color")[i], 1e-5f);

    EXPECT_EQ(Uniform(shader, "u_time", 1)[0], scene.GetTime());
    EXPECT_EQ(Uniform(shader, "u_uv0", 2), (std::vector<float>{0.125f, 0.25f}));
    EXPECT_EQ(Uniform(shader, "u_uvt", 2), (std::vector<float>{2.0f, 3.0f}));
    EXPECT_EQ(Uniform(shader, "u_radius", 1)[0], 0.375f);
    EXPECT_EQ(Uniform(shader, "u_rimlight", 1)[0], 0.625f);
    EXPECT_EQ(Uniform(shader, "u_fullyLit", 1)[0], 1.0f);
    // Nothing in this test sets the sun or the sky, so these are the values that a draw supplies
    // by itself.
    EXPECT_EQ(Uniform(shader, "u_sunDirection", 3), (std::vector<float>{1.0f, 0.0f, 1.0f}));
    EXPECT_EQ(Uniform(shader, "u_sunLuminance", 3), (std::vector<float>{0.8f, 0.8f, 0.8f}));
    EXPECT_EQ(Uniform(shader, "u_skyLuminance", 3), (std::vector<float>{0.3f, 0.3f, 0.3f}));
    const float random = Uniform(shader, "u_rand", 1)[0];
    EXPECT_GE(random, 0.0f);
    EXPECT_LT(random, 1.0f);
    if (tbo) {
      // A sampler uniform must name the unit its texture is bound to: colours on unit 0 and
      // matrices on unit 1 here, texture and lightmap on the same two units in the other variant.
      EXPECT_EQ(IntUniform(shader, "u_color_tbo"), 0);
      EXPECT_EQ(IntUniform(shader, "u_model_matrix_tbo"), 1);
      // The single world matrix and colour reached the mesh's instance data.
      EXPECT_EQ(proxy.GetMesh()->GetInstanceCount(), 1);
    } else {
      EXPECT_EQ(IntUniform(shader, "u_texture"), 0);
      EXPECT_EQ(IntUniform(shader, "u_lightmap"), 1);
    }

    // Not fully lit is 0.0, and the next draw takes a new random value.
    std::vector<float> randoms;
    for (int i = 0; i < 4; ++i) {
      // This changes the node's own proxy. Add copies it, so the change has to come before the Add
      // below.
      child->GetProxies()[0].SetFullyLit(false);
      scene.Add(&root).Draw(camera);
      randoms.push_back(Uniform(shader, "u_rand", 1)[0]);
    }
    EXPECT_EQ(Uniform(shader, "u_fullyLit", 1)[0], 0.0f);
    // Two random values may be equal by chance, so the check fails only if all four are the same.
    EXPECT_FALSE(randoms[0] == randoms[1] && randoms[1] == randoms[2] && randoms[2] == randoms[3]);
    // Discards the counts of these four draws, since the next round expects to read exactly one.
    Take();
  }
}

TEST_F(ProxyDrawTest, ProxiesAreDrawnAtTheirNodesWithTheirColours) {
  // Two nodes, left and right of the view's centre; the program multiplies
  // the instance colour (from the buffer texture) by u_color, both the
  // linear colour: sRGB 0.5 becomes 0.2176^2 = 0.047, about 12 of 255.
  VF::SceneNode root("root", false);
  auto* left = new VF::SceneNode("left", &root);
  auto* right = new VF::SceneNode("right", &root);
  root.AddChild(left);
  root.AddChild(right);
  left->SetLocalMatrix(Translate(-2.5f, 0, 0) * glm::scale(glm::mat4(1.0f), glm::vec3(0.5f)));
  right->SetLocalMatrix(Translate(2.5f, 0, 0) * glm::scale(glm::mat4(1.0f), glm::vec3(0.5f)));
  // Both proxies use one mesh, so the second draw has to replace the instance colour and matrix
  // that the first left there. Otherwise both squares would land in one place.
  const std::shared_ptr<VF::Mesh> mesh = Square();
  const VF::MaterialInstancePtr material = SceneMaterial(true);
  for (auto [node, colour] : {std::pair{left, glm::vec4(1, 0, 0.5f, 1)}, {right, glm::vec4(0, 1, 1, 1)}}) {
    VF::RenderProxy proxy;
    proxy.SetMesh(mesh);
    proxy.SetMaterial(material);
    proxy.SetColor(colour);
    node->AddProxy(proxy);
  }
  Target target(20);
  target.Clear(0, 0, 0, 0);
  VF::Scene scene;
  scene.Add(&root).Draw(FrontCamera());
  EXPECT_EQ(Take().drawCalls, 2);
  // The view spans x in [-5, 5] at z = 0, 2 pixels a unit.
  const std::uint8_t half = static_cast<std::uint8_t>(std::lround(std::pow(std::pow(0.5, 2.2), 2) * 255));
  // The left square covers x from -3 to -2, which is pixels 4 to 6 by (x + 5) * 2. The right one
  // covers 2 to 3, which is pixels 14 to 16. Pixel 10 lies between them and keeps the clear
  // colour.
  EXPECT_EQ(target.Pixel(5, 10), (std::vector<std::uint8_t>{255, 0, half, 255}));
  EXPECT_EQ(target.Pixel(14, 10), (std::vector<std::uint8_t>{0, 255, 255, 255}));
  EXPECT_EQ(target.Pixel(10, 10), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST_F(ProxyDrawTest, InstancedCopiesLeaveTheOwnersInstanceDataAlone) {
  VF::SceneNode root("root", true);
  // Three local matrices give the collected proxy three world matrices, which is what sets this
  // case apart from a single draw. Their values are all the identity and must not reach the mesh.
  root.GetLocalMatrices().resize(3, glm::mat4(1.0f));
  const std::shared_ptr<VF::Mesh> mesh = Square();
  VF::RenderProxy proxy;
  proxy.SetMesh(mesh);
  proxy.SetMaterial(SceneMaterial(true));
  // White leaves the instance colours unchanged when the program multiplies the two.
  proxy.SetColor(glm::vec4(1.0f));
  root.AddProxy(proxy);

  // The owner's three instances: small squares left, centre and right.
  const glm::mat4 instances[3] = {Translate(-3, 0, 0) * glm::scale(glm::mat4(1.0f), glm::vec3(0.5f)),
                                  glm::scale(glm::mat4(1.0f), glm::vec3(0.5f)),
                                  Translate(3, 0, 0) * glm::scale(glm::mat4(1.0f), glm::vec3(0.5f))};
  const glm::vec4 colours[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  // The setters below take bare pointers without a length, so the number of instances has to be
  // set before them.
  mesh->SetInstanceCount(3);
  mesh->SetModelMatrices(instances);
  mesh->SetColors(colours);
  mesh->UploadColors();
  mesh->UploadModelMatrices();

  Target target(20);
  target.Clear(0, 0, 0, 0);
  VF::Scene scene;
  scene.Add(&root);
  ASSERT_EQ(scene.GetProxies()[0].GetWorldMatrices().size(), 3u);
  scene.Draw(FrontCamera());
  EXPECT_EQ(mesh->GetInstanceCount(), 3);
  const MeshDrawTestSupport::Counts counts = Take();
  EXPECT_EQ(counts.drawCalls, 1);
  // Three instances of two triangles each, in a single draw call.
  EXPECT_EQ(counts.triangles, 6);
  // The owner's squares cover pixels 3 to 5, 9 to 11 and 15 to 17. If the scene's identity
  // matrices had replaced them, one larger square would cover pixels 8 to 12, and pixels 4 and 16
  // would be empty.
  EXPECT_EQ(target.Pixel(4, 10), (std::vector<std::uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(target.Pixel(10, 10), (std::vector<std::uint8_t>{0, 255, 0, 255}));
  EXPECT_EQ(target.Pixel(16, 10), (std::vector<std::uint8_t>{0, 0, 255, 255}));
}

TEST_F(ProxyDrawTest, EmptyListsKeptListsAndProxiesThatCannotBeDrawn) {
  VF::Scene scene;
  const VF::Camera camera = FrontCamera();
  // Drawing an empty scene is allowed and issues no draw call.
  scene.Draw(camera);
  EXPECT_TRUE(scene.GetProxies().empty());
  EXPECT_EQ(Take().drawCalls, 0);

  // One proxy with a material, one without, one without a mesh.
  VF::SceneNode root("root", false);
  VF::RenderProxy withMaterial;
  withMaterial.SetMesh(Square());
  withMaterial.SetMaterial(SceneMaterial(false));
  VF::RenderProxy withoutMaterial;
  withoutMaterial.SetMesh(Square());
  VF::RenderProxy withoutMesh;
  withoutMesh.SetMaterial(SceneMaterial(false));
  root.AddProxy(withMaterial);
  root.AddProxy(withoutMaterial);
  root.AddProxy(withoutMesh);
  Target target(8);

  scene.Add(&root);
  VF::Shader* shader = SceneShader(false);
  // The test puts the program in use itself before it hands it to DrawWithShader.
  shader->Use();
  // The shader given here stands in for the material, so the proxy without one is drawn as well
  // and only the one without a mesh drops out. The last argument false keeps the list, so the next
  // call can draw it again; true empties it.
  scene.DrawWithShader(camera, shader, false);
  EXPECT_EQ(Take().drawCalls, 2);
  EXPECT_EQ(scene.GetProxies().size(), 3u);
  scene.DrawWithShader(camera, shader, true);
  EXPECT_EQ(Take().drawCalls, 2);
  EXPECT_TRUE(scene.GetProxies().empty());

  scene.Add(&root);
  scene.Draw(camera);
  // Draw takes its program from the material, so it needs both a mesh and a material, and one
  // proxy of three has both. The others are passed over and still removed from the list.
  EXPECT_EQ(Take().drawCalls, 1);
  EXPECT_TRUE(scene.GetProxies().empty());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ProxyDrawTest, AProxyWithoutWorldMatrixIsReportedAndNotDrawn) {
  TestSupport::LogCapture log;
  VF::RenderProxy proxy;
  proxy.SetMesh(Square());
  proxy.SetMaterial(SceneMaterial(false));
  // A new proxy already holds a world matrix, so the empty state has to be made by clearing the
  // field directly.
  proxy.m_worldMatrix.clear();
  Target target(8);
  proxy.Draw(glm::mat4(1.0f), glm::vec3(0.0f));
  VF::Shader* shader = SceneShader(false);
  shader->Use();
  proxy.DrawWithShader(shader, glm::mat4(1.0f), glm::vec3(0.0f));
  EXPECT_EQ(Take().drawCalls, 0);
  // Both ways of drawing make the check, so each adds one warning.
  EXPECT_EQ(log.Count("W:  Attempt to draw Render Proxy Failed. World Matrix not present"), 2u) << log.Text();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ProxyDrawTest, SeveralColoursForASingleColourUniformSetTheFirst) {
  // Three instance colours against "uniform vec4 u_color": uploading all
  // three would be refused by OpenGL, leaving the uniform unset.
  VF::RenderProxy proxy;
  proxy.SetMesh(Square());
  proxy.SetColor(glm::vec4(0.5f, 1.0f, 0.0f, 0.25f));
  proxy.AddColor(glm::vec4(1.0f));
  proxy.AddColor(glm::vec4(1.0f));
  Target target(8);
  VF::Shader* shader = SceneShader(false);
  shader->Use();
  // Passing a count above 1 for a uniform that is not an array is an invalid operation in OpenGL,
  // which the error check below would show.
  proxy.DrawWithShader(shader, glm::mat4(1.0f), glm::vec3(0.0f));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const std::vector<float> colour = Uniform(shader, "u_color", 4);
  // The first colour arrives in linear form: 0.5 becomes 0.2176, 1 stays 1, and the alpha of 0.25
  // is passed through.
  EXPECT_NEAR(colour[0], 0.2176376f, 1e-6f);
  EXPECT_EQ(colour[1], 1.0f);
  EXPECT_EQ(colour[3], 0.25f);
  Take();
}

TEST_F(ProxyDrawTest, CollectedCopiesOutliveTheirTreeAndUploadMeshesFollowsTheTree) {
  // The root is on the heap because the test deletes it before drawing.
  auto* root = new VF::SceneNode("root", true);
  auto* child = new VF::SceneNode("child", root);
  root->AddChild(child);
  std::shared_ptr<VF::Mesh> meshes[2];
  for (int i = 0; i < 2; ++i) {
    // These meshes are not uploaded here, unlike the one from Square, because the upload through
    // the tree is what is tested.
    meshes[i] = std::make_shared<VF::Mesh>();
    auto* vertices = reinterpret_cast<float*>(meshes[i]->AllocateVertices(3, 12));
    const float corners[9] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
    for (int k = 0; k < 9; ++k) vertices[k] = corners[k];
    std::uint16_t* indices = meshes[i]->AllocateShortIndices(3);
    for (int k = 0; k < 3; ++k) indices[k] = static_cast<std::uint16_t>(k);
    meshes[i]->SetAttributeOffset(VF::Mesh::Attribute::Position, 0);
    VF::RenderProxy proxy;
    proxy.SetMesh(meshes[i]);
    proxy.SetMaterial(SceneMaterial(false));
    (i == 0 ? root : child)->AddProxy(proxy);
  }
  // The child also shows the root's mesh, as the nodes of a model that use
  // one geometry do.
  VF::RenderProxy shared;
  shared.SetMesh(meshes[0]);
  shared.SetMaterial(SceneMaterial(false));
  child->AddProxy(shared);
  // With false only the root's own proxies are uploaded. Uploading drops the CPU copy of the
  // vertices, so a null pointer marks a mesh that was uploaded, and the child's mesh still has its
  // copy.
  root->UploadMeshes(false);
  EXPECT_EQ(meshes[0]->GetRawVertices(), nullptr);
  EXPECT_NE(meshes[1]->GetRawVertices(), nullptr);
  // The shared mesh comes again, its CPU copy gone; it must stay drawable.
  root->UploadMeshes(true);
  // With true the call also goes down to the child, whose own mesh is now uploaded.
  EXPECT_EQ(meshes[1]->GetRawVertices(), nullptr);
  EXPECT_TRUE(meshes[0]->IsDrawable());
  EXPECT_TRUE(meshes[1]->IsDrawable());

  VF::Scene scene;
  scene.Add(root);
  // The scene holds copies of the proxies with their world matrices already worked out, so drawing
  // needs no node. The mesh pointers in the copies are shared and do not depend on the tree.
  delete root;
  Target target(8);
  scene.Draw(FrontCamera());
  // The root's mesh, the child's own mesh, and the root's mesh once more through the child.
  EXPECT_EQ(Take().drawCalls, 3);
}

}  // namespace
