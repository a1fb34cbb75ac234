// Every option of the shipped render schemes, switched on alone, changes
// the picture. The options are read from the scheme file, not listed here:
// an option added later with no scene to show it fails the test until one
// is written, and one whose switch does nothing is caught.
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "octreecasterfixture.h"

namespace {

using SchemeRender = RenderSchemes::Render;

class OctreeOptionsTest : public OctreeCasterTesting::OctreeCasterTest {
 protected:
  static constexpr int k_frames = 8;

  // What an option needs to show: state set before its pictures, and
  // cleared after them. An option with nothing to set shows in the plain
  // scene (the oblique view of the leaves project).
  struct Scene {
    std::function<void()> set = [] {};
    std::function<void()> clear = [] {};
  };

  std::map<std::string, Scene> Scenes() {
    const glm::vec4 plane(glm::normalize(glm::vec3(1.0f, 0.4f, -0.3f)), 0.15f);
    const glm::mat4 roi = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f)) *
                          glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f))) *
                          glm::scale(glm::mat4(1.0f), glm::vec3(0.7f, 0.45f, 0.6f)) *
                          glm::translate(glm::mat4(1.0f), glm::vec3(-0.5f));
    // Channel 0 of the single-channel project drawn orange, not grey.
    glm::mat4 orange(0.0f);
    orange[0] = glm::vec4(1.0f, 0.55f, 0.1f, 0.0f);
    return {
        {"CUT_PLANE",
         {[this, plane] { OctreeDriverTestAccess(*m_driver).SetCutPlanes({plane}, 1); },
          [this] { OctreeDriverTestAccess(*m_driver).SetCutPlanes({}, 0); }}},
        {"ROI",
         {[this, roi] { m_renderer.SetRoiTransform(roi); },
          [this] { m_renderer.SetRoiBounds(glm::vec3(0.0f), glm::vec3(0.0f), true); }}},
        {"COLORRGB",
         {[this, orange] { ASSERT_TRUE(m_renderer.SetColorMatrix(orange)); },
          [this] { ASSERT_TRUE(m_renderer.SetColorMatrix(glm::mat4(1.0f))); }}},
        // The view spans the depth of the volume.
        {"ZMAP", {}},
        // The view crosses the edges between leaves of different values
        // obliquely, where a shifted lattice takes other samples.
        {"JITTER", {}},
        {"EMISSION", {}},
        {"IMPROVED_EMISSION_MODEL", {}},
        // Maximum intensity in place of compositing.
        {"MAXPROJECTION", {}},
    };
  }

  // `name` and every option the render's rules say it needs, transitively.
  static std::set<std::string> WithNeeds(const SchemeRender& render, const std::string& name) {
    std::set<std::string> options;
    std::vector<std::string> pending{name};
    while (!pending.empty()) {
      const std::string next = pending.back();
      pending.pop_back();
      if (!options.insert(next).second) continue;
      const auto rule = render.GetRules().find(next);
      if (rule == render.GetRules().end()) continue;
      for (const std::string& needed : rule->second.activated) pending.push_back(needed);
    }
    return options;
  }

  // Makes the variant of exactly these options the active one.
  static bool Choose(SchemeRender& render, const std::set<std::string>& options) {
    const std::vector<SchemeRender::Variant>& variants = render.GetVariants();
    for (std::size_t i = 0; i < variants.size(); ++i) {
      std::set<std::string> names;
      for (const auto& entry : variants[i].options) names.insert(entry.first);
      if (names != options) continue;
      render.SetActiveVariant(static_cast<int>(i));
      return render.GetActiveVariant() == static_cast<int>(i);
    }
    return false;
  }

  // Every variant holding `name` draws with the program (and the plain
  // program) of the variant that lacks only it.
  static void ExpectSharedWithout(SchemeRender& render, const std::string& name) {
    const std::vector<SchemeRender::Variant>& variants = render.GetVariants();
    std::size_t pairs = 0;
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (variants[i].options.count(name) == 0) continue;
      std::map<std::string, SchemeRender::Option> rest = variants[i].options;
      rest.erase(name);
      for (std::size_t j = 0; j < variants.size(); ++j) {
        if (variants[j].options.size() != rest.size() ||
            !std::equal(rest.begin(), rest.end(), variants[j].options.begin(),
                        [](const auto& a, const auto& b) { return a.first == b.first; }))
          continue;
        ++pairs;
        EXPECT_EQ(render.BuildProgram(static_cast<int>(i)), render.BuildProgram(static_cast<int>(j)))
            << "variant " << i << " against " << j;
        render.SetActiveVariant(static_cast<int>(i));
        VF::Shader* plain = render.GetPlainShader();
        render.SetActiveVariant(static_cast<int>(j));
        EXPECT_EQ(plain, render.GetPlainShader()) << "plain programs of variant " << i << " against " << j;
      }
    }
    EXPECT_GT(pairs, 0u) << "no variant holds " << name << " with a counterpart without it";
  }

  static std::size_t ChangedPixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::size_t changed = 0;
    for (std::size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
      changed += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2] || a[i + 3] != b[i + 3];
    return changed;
  }

  static bool Lit(const std::vector<std::uint8_t>& picture) {
    for (std::size_t i = 0; i + 3 < picture.size(); i += 4)
      if (picture[i] != 0 || picture[i + 1] != 0 || picture[i + 2] != 0) return true;
    return false;
  }

  // Sliders that make the leaves (values 1 to 73) visible in every render:
  // the window over them, for one channel and per channel, and an opacity
  // that lets far leaves show through near ones.
  static void ShowLeaves(SchemeRender& render) {
    const float top = 80.0f / 65535.0f;
    if (auto* window = render.GetVec2Uniform("Window")) window->value = glm::vec2(0.0f, top);
    if (auto* low = render.GetVec4Uniform("RGBA Window Low")) low->value = glm::vec4(0.0f);
    if (auto* high = render.GetVec4Uniform("RGBA Window High")) high->value = glm::vec4(top);
    if (auto* opacity = render.GetFloatUniform("Opacity")) opacity->value = std::log(0.05f);
  }
};

TEST_F(OctreeOptionsTest, EveryOptionOfEveryRenderChangesThePictureOfItsScene) {
  m_size = 40;
  ConfigManager::m_variables.SetBool("interpolateVoxels", false);
  m_schemes->SetCurrentPalette(0);
  Open(1);
  Look(glm::vec3(1.3f, 0.7f, 2.6f));
  m_driver->SetFakeHeadPosition(m_camera.GetEye());
  const std::map<std::string, Scene> scenes = Scenes();
  const std::vector<SchemeRender::Option>& globals = RenderSchemes::GetGlobalOptions();
  ASSERT_GT(m_schemes->GetRenderCount(), 0);
  for (int r = 0; r < m_schemes->GetRenderCount(); ++r) {
    m_schemes->ActivateRender(r);
    SchemeRender* render = m_schemes->GetCurrentRender();
    ASSERT_NE(render, nullptr);
    SCOPED_TRACE(render->GetName());
    ShowLeaves(*render);
    ASSERT_TRUE(Choose(*render, {})) << "no variant without options";
    Settle();
    std::vector<SchemeRender::Option> options = render->GetOptions();
    options.insert(options.end(), globals.begin(), globals.end());
    for (const SchemeRender::Option& option : options) {
      SCOPED_TRACE(option.name);
      // The slice render's colour mode keeps the channels apart in its
      // target for the data slices to colour (the colour matrix does not
      // reach it), so one channel shows alike with and without it; the
      // slices' tests show what it changes.
      if (render->GetName() == "Slice" && option.name == "COLORRGB") continue;
      // The colour map option asks the menu for the palette list; one
      // channel is coloured through the palette with it or without it, so
      // its variants draw with the very programs of their counterparts.
      if (option.name == "COLORMAP") {
        ExpectSharedWithout(*render, option.name);
        continue;
      }
      const auto scene = scenes.find(option.name);
      if (scene == scenes.end()) {
        ADD_FAILURE() << "the option \"" << option.name << "\" of the render \"" << render->GetName()
                      << "\" has no scene here that shows it: a scene for it is needed";
        continue;
      }
      std::set<std::string> with = WithNeeds(*render, option.name);
      std::set<std::string> without = with;
      without.erase(option.name);
      scene->second.set();
      ASSERT_TRUE(Choose(*render, without));
      Settle();
      const std::vector<std::uint8_t> off = Render(1.0f);
      ASSERT_TRUE(Choose(*render, with)) << "no variant holds the option with what its rules need";
      ASSERT_TRUE(render->IsOptionEnabled(option.name));
      // Jitter draws new noise offsets every frame, and only some of them
      // move a sample across an edge: a few frames are looked at. An option
      // that does nothing leaves every one of them as it was.
      std::size_t changed = 0;
      for (int frame = 0; frame < k_frames && changed == 0; ++frame) {
        const std::vector<std::uint8_t> on = Render(1.0f);
        ASSERT_EQ(on.size(), off.size());
        // A picture switched blank is a fault, not a change the option shows.
        EXPECT_TRUE(Lit(on)) << "the option blanks the picture";
        changed = ChangedPixels(on, off);
      }
      scene->second.clear();
      EXPECT_TRUE(Lit(off));
      EXPECT_GT(changed, 0u) << "the option changes no pixel in " << k_frames << " frames";
    }
    ASSERT_TRUE(Choose(*render, {}));
  }
}

}  // namespace
