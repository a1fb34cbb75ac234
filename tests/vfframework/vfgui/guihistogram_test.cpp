// The histogram element against scripts/histogram_model.py, a numpy model
// written from the widget's rules alone: the render-settings uniforms read
// back from the program after coupled draws, the bins the program receives
// for counts below, at and above what it declares, the columns it draws,
// what an uncoupled draw leaves alone, and how histograms, their clones
// and a closing project share the render settings.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "foundation/voxels/renderschemes/renderschemes.h"
#include "guiscreens.h"
#include "pixeltarget.h"
#include "widgettestsupport.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguihistogram.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfscene/vfquaddrawable.h"
#include "vfframework/vfshader/shadermanager.h"

namespace {

using VF::GUI::Element;
using VF::GUI::Histogram;
using VF::GUI::LayoutInfo;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;

constexpr const char* k_renderUniforms[] = {"u_intensity",  "u_contrast",  "u_thresholdLow",
                                            "u_thresholdHigh", "u_windowLow", "u_windowHigh"};

// 256 canvas units per pixel on both axes: the histogram below covers
// pixels x 64..319 and y 256..383 (bottom row first).
const glm::mat4 k_canvasToClip = WidgetTests::CanvasToClip();

float Number(const Json::Value& v) {
  if (v.isString()) {
    const std::string s = v.asString();
    if (s == "nan") return std::numeric_limits<float>::quiet_NaN();
    if (s == "inf") return std::numeric_limits<float>::infinity();
    if (s == "-inf") return -std::numeric_limits<float>::infinity();
    ADD_FAILURE() << "unexpected number text " << s;
    return 0.0f;
  }
  return v.asFloat();
}

template <typename T>
T Vector(const Json::Value& v) {
  T out{};
  for (int i = 0; i < T::length(); ++i) out[i] = Number(v[i]);
  return out;
}

template <typename T>
void AddSlider(std::vector<RenderSchemes::Render::SliderUniform<T>>& list, const Json::Value& s) {
  RenderSchemes::Render::SliderUniform<T> slider;
  slider.name = s[1].asString();
  if constexpr (std::is_same_v<T, float>) {
    slider.value = Number(s[2][0]);
    slider.min = Number(s[3][0]);
    slider.max = Number(s[4][0]);
  } else {
    slider.value = Vector<T>(s[2]);
    slider.min = Vector<T>(s[3]);
    slider.max = Vector<T>(s[4]);
  }
  slider.logScale = s[5].asBool();
  slider.unit = s[6].asBool();
  list.push_back(slider);
}

// Relative agreement, for values that span many orders of magnitude.
bool Near(float actual, float expected) {
  if (std::isnan(expected)) return std::isnan(actual);
  return std::fabs(actual - expected) <= 1e-5f * std::fabs(expected) + 1e-30f;
}

class GuiHistogramTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_shader = ShaderManager::GetInstance().GetShader("guiHistogram.fs", "guiHistogram.vs", "");
    ASSERT_NE(m_shader->GetProgram(), VF::Shader::k_noProgram);
    // The program declares the array the widget fills, and every uniform
    // the widget writes survives linking.
    const VF::ShaderUniform bins = m_shader->GetUniform("u_histogram[0]");
    ASSERT_GE(bins.location, 0);
    ASSERT_EQ(bins.size, 256);
    m_material = VF::MaterialLibrary::GetInstance().CreateMaterial("histogramTest", m_shader);
    for (const char* name : {"u_binCount", "u_colorMatrix", "u_xThresholds", "u_coupled", "u_channelSwitch",
                             "u_intensity", "u_contrast", "u_thresholdLow", "u_thresholdHigh", "u_windowLow",
                             "u_windowHigh"}) {
      ASSERT_NE(m_material->FindParameter(name), nullptr) << name;
    }
    m_root = std::make_unique<Element>();
    m_root->Init("root", nullptr);
    for (LayoutSide side : {LayoutSide::Left, LayoutSide::Right, LayoutSide::Top, LayoutSide::Bottom}) {
      m_root->AddLayoutValue(side, LayoutUnit::Abs, 0.0f);
    }
  }

  void TearDown() override {
    m_root.reset();
    for (auto& schemes : m_schemes) VF::GUI::ClearRenderSchemes(schemes.get());
    m_schemes.clear();
    GetSchemeRenders().clear();
    TestSupport::GlTest::TearDown();
  }

  // A histogram at (0.25, 0.5) of width 1 and height 0.5 on the canvas,
  // with its own instance of `material` (the test's program by default).
  Histogram* AddHistogram(const std::string& name, VF::MaterialPtr material = nullptr) {
    auto histogram = std::make_unique<Histogram>();
    histogram->Init(name, nullptr);
    histogram->AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, 0.25f);
    histogram->AddLayoutValue(LayoutSide::Top, LayoutUnit::Abs, 0.5f);
    histogram->AddLayoutValue(LayoutSide::Width, LayoutUnit::Abs, 1.0f);
    histogram->AddLayoutValue(LayoutSide::Height, LayoutUnit::Abs, 0.5f);
    VF::RenderProxy proxy;
    auto quad = std::make_shared<VF::QuadDrawable>();
    quad->Build(glm::vec2(0.0f), glm::vec2(1.0f));
    proxy.SetMesh(quad);
    proxy.SetMaterial((material ? material : m_material)->CreateInstance(name));
    histogram->BindProxyUniforms(proxy);
    Histogram* raw = histogram.get();
    m_root->AddChild(std::move(histogram));
    m_root->Update(WidgetTests::CanvasInfo(), 1.0f / 60.0f, true);
    return raw;
  }

  // A project's render settings whose current render holds the sliders of
  // a model case: [kind, name, value, min, max, log, unit].
  RenderSchemes* MakeSchemes(const Json::Value& sliders) {
    GetSchemeRenders().assign(1, RenderSchemes::Render("histogram test", "", "", ""));
    m_schemes.push_back(std::make_unique<RenderSchemes>());
    RenderSchemes* schemes = m_schemes.back().get();
    RenderSchemes::Render* render = schemes->GetRender(schemes->GetCurrentRenderID());
    EXPECT_NE(render, nullptr);
    if (render == nullptr) return schemes;
    for (const Json::Value& s : sliders) {
      const std::string kind = s[0].asString();
      if (kind == "float") AddSlider(render->GetFloatVect(), s);
      if (kind == "vec2") AddSlider(render->GetVect2(), s);
      if (kind == "vec3") AddSlider(render->GetVect3(), s);
      if (kind == "vec4") AddSlider(render->GetVect4(), s);
    }
    return schemes;
  }

  static Json::Value WorkedExampleSliders() {
    const Json::Value cases = GuiScreens::ParseJson(GuiScreens::RunScript("histogram_model.py", "uniforms"));
    return cases[0]["sliders"];
  }

  void DrawOnce(Element* element) {
    TestSupport::PixelTarget target(640, 512);
    element->Draw(k_canvasToClip, /*drawChildren=*/false);
    glFinish();
  }

  // What the program holds now (the last draw's values).
  std::vector<float> ProgramValue(const char* name, int components) const {
    std::vector<float> out(static_cast<std::size_t>(components), std::nanf(""));
    const GLint location = glGetUniformLocation(m_shader->GetProgram(), name);
    EXPECT_GE(location, 0) << name;
    if (location >= 0) glGetUniformfv(m_shader->GetProgram(), location, out.data());
    return out;
  }
  glm::vec4 ProgramVec4(const char* name) const {
    const std::vector<float> v = ProgramValue(name, 4);
    return glm::vec4(v[0], v[1], v[2], v[3]);
  }

  VF::Shader* m_shader = nullptr;
  VF::MaterialPtr m_material;
  std::unique_ptr<Element> m_root;
  std::vector<std::unique_ptr<RenderSchemes>> m_schemes;
};

TEST_F(GuiHistogramTest, ModelPassesItsSelfTest) {
  EXPECT_EQ(GuiScreens::RunScript("histogram_model.py", "--self-test"), "ok\n");
}

TEST_F(GuiHistogramTest, ConstructionDefaultsAndOrderedXThresholds) {
  Histogram histogram;
  EXPECT_EQ(histogram.GetBins().size(), 256u);
  EXPECT_EQ(histogram.GetBins()[255], glm::vec4(0.0f));
  EXPECT_EQ(histogram.GetColorMatrix(), glm::mat4(1.0f));
  EXPECT_EQ(histogram.GetChannelSwitch(), glm::vec4(1.0f));
  EXPECT_EQ(histogram.GetXThresholds(), glm::vec2(0.0f, 1.0f));
  EXPECT_FALSE(histogram.GetUseRenderSchemes());
  const struct {
    float a, b, low, high;
  } cases[] = {
      {0.8f, 0.2f, 0.2f, 0.8f}, {0.2f, 0.8f, 0.2f, 0.8f}, {0.5f, 0.5f, 0.5f, 0.5f}, {-1.0f, -3.0f, -3.0f, -1.0f}};
  for (const auto& c : cases) {
    histogram.SetXThresholds(c.a, c.b);
    EXPECT_EQ(histogram.GetXThresholds(), glm::vec2(c.low, c.high)) << c.a << " " << c.b;
  }
}

// Step 5 against the model: the worked example, the scheme file's sliders
// (log-scaled and normalised), random settings, crossed bounds, missing
// sliders, sliders of the wrong kind, values that are not finite.
TEST_F(GuiHistogramTest, CoupledUniformsEqualTheModel) {
  const Json::Value cases = GuiScreens::ParseJson(GuiScreens::RunScript("histogram_model.py", "uniforms"));
  ASSERT_GE(cases.size(), 2u);
  ASSERT_EQ(cases[0]["name"].asString(), "worked example");
  const glm::vec4 oneHot(0.0f, 0.0f, 1.0f, 0.0f);
  for (const Json::Value& c : cases) {
    SCOPED_TRACE(c["name"].asString());
    RenderSchemes* schemes = MakeSchemes(c["sliders"]);
    VF::GUI::SetRenderSchemes(schemes);
    Histogram* histogram = AddHistogram("h");
    histogram->SetChannelSwitch(oneHot);
    histogram->SetUseRenderSchemes(true);
    EXPECT_EQ(histogram->GetRenderSchemes(), schemes);
    TestSupport::LogCapture log;
    DrawOnce(histogram);
    DrawOnce(histogram);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (const char* name : k_renderUniforms) {
      const glm::vec4 actual = ProgramVec4(name);
      const glm::vec4 expected = Vector<glm::vec4>(c["expect"][name]);
      for (int j = 0; j < 4; ++j) {
        EXPECT_TRUE(Near(actual[j], expected[j])) << name << "[" << j << "] = " << actual[j] << ", model "
                                                 << expected[j];
        EXPECT_TRUE(std::isfinite(actual[j])) << name;
      }
    }
    EXPECT_EQ(ProgramVec4("u_channelSwitch"), oneHot);
    EXPECT_EQ(ProgramValue("u_coupled", 1)[0], 1.0f);
    // One warning per histogram, however many frames it draws.
    EXPECT_EQ(log.Count("Histogram \"h\""), c["warns"].asBool() ? 1u : 0u) << log.Text();
    m_root->DeleteChildren();
    VF::GUI::ClearRenderSchemes(schemes);
  }
}

// Not coupled (or coupled before any project published its settings): the
// render-settings uniforms keep what the material instance held, the
// channel switch included; bins, matrix and x range are written.
TEST_F(GuiHistogramTest, UncoupledDrawsWriteNoRenderSettings) {
  RenderSchemes* schemes = MakeSchemes(WorkedExampleSliders());
  const glm::vec4 sentinel(0.25f, 0.5f, 0.75f, 0.125f);
  glm::mat4 matrix(0.0f);
  matrix[0] = glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
  matrix[3] = glm::vec4(0.5f, 0.5f, 0.5f, 1.0f);
  for (const bool published : {true, false}) {
    SCOPED_TRACE(published ? "settings published, histogram not coupled" : "coupled, nothing published");
    VF::GUI::SetRenderSchemes(published ? schemes : nullptr);
    Histogram* histogram = AddHistogram("h");
    histogram->SetUseRenderSchemes(!published);
    histogram->SetChannelSwitch(glm::vec4(1.0f, 0.0f, 0.0f, 0.0f));
    histogram->SetColorMatrix(matrix);
    histogram->SetXThresholds(0.9f, 0.1f);
    for (const char* name : k_renderUniforms) histogram->SetVec4Parameter(name, sentinel);
    histogram->SetVec4Parameter("u_channelSwitch", sentinel);
    DrawOnce(histogram);
    EXPECT_EQ(ProgramVec4("u_channelSwitch"), sentinel);
    for (const char* name : k_renderUniforms) EXPECT_EQ(ProgramVec4(name), sentinel) << name;
    EXPECT_EQ(ProgramValue("u_coupled", 1)[0], 0.0f);
    const std::vector<float> m = ProgramValue("u_colorMatrix", 16);
    EXPECT_EQ(std::memcmp(m.data(), &matrix[0][0], sizeof(float) * 16), 0);
    const std::vector<float> x = ProgramValue("u_xThresholds", 2);
    EXPECT_EQ(x[0], 0.1f);
    EXPECT_EQ(x[1], 0.9f);
    m_root->DeleteChildren();
  }
}

// The bins reach the program as one array, cut to what it declares: counts
// below, at and above 256, none, and a program that declares only 16.
TEST_F(GuiHistogramTest, BinsReachTheProgramUpToWhatItDeclares) {
  std::vector<glm::vec4> bins(300);
  for (std::size_t i = 0; i < bins.size(); ++i) {
    const float f = static_cast<float>(i);
    bins[i] = glm::vec4(f / 300.0f, 1.0f - f / 300.0f, 0.5f + f, -f);
  }
  Histogram* histogram = AddHistogram("h");
  const struct {
    std::size_t count;
    int uploaded;
  } cases[] = {{256, 256}, {128, 128}, {300, 256}, {1, 1}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    // Fill the program with something else first, so a missing upload shows.
    for (int i = 0; i < 256; ++i) {
      const glm::vec4 junk(-7.0f);
      glUseProgram(m_shader->GetProgram());
      glUniform4fv(glGetUniformLocation(m_shader->GetProgram(), ("u_histogram[" + std::to_string(i) + "]").c_str()),
                   1, &junk[0]);
    }
    VF::Shader::ResetCurrentProgram();
    histogram->SetBins(std::vector<glm::vec4>(bins.begin(), bins.begin() + static_cast<std::ptrdiff_t>(c.count)));
    DrawOnce(histogram);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(ProgramValue("u_binCount", 1)[0], static_cast<float>(c.uploaded));
    for (int i = 0; i < c.uploaded; ++i) {
      // Entry 0 included: the material's own upload of it must not undo it.
      ASSERT_EQ(ProgramVec4(("u_histogram[" + std::to_string(i) + "]").c_str()), bins[static_cast<std::size_t>(i)])
          << "entry " << i;
    }
    if (c.uploaded < 256 && c.uploaded > 0) {
      EXPECT_EQ(ProgramVec4(("u_histogram[" + std::to_string(c.uploaded) + "]").c_str()), glm::vec4(-7.0f));
    }
  }

  // A program of the same uniforms with a 16-entry array.
  const char* vertex = R"(#version 330
uniform mat4 u_WVP;
uniform mat3 u_local2dTransform;
in vec3 a_pos;
void main() { gl_Position = u_WVP * vec4((u_local2dTransform * vec3(a_pos.xy, 1.0)).xy, 0.0, 1.0); })";
  const char* fragment = R"(#version 330
uniform vec4 u_histogram[16];
uniform float u_binCount;
out vec4 fragColor;
void main() { fragColor = u_histogram[int(u_binCount) - 1] + u_histogram[0]; })";
  VF::Shader small;
  small.Build("", "smallHistogram", vertex, fragment, nullptr);
  ASSERT_NE(small.GetProgram(), VF::Shader::k_noProgram);
  ASSERT_EQ(small.GetUniform("u_histogram[0]").size, 16);
  VF::MaterialPtr smallMaterial = VF::MaterialLibrary::GetInstance().CreateMaterial("smallHistogram", &small);
  Histogram* narrow = AddHistogram("narrow", smallMaterial);
  narrow->SetBins(bins);
  DrawOnce(narrow);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  float count = 0.0f;
  glGetUniformfv(small.GetProgram(), glGetUniformLocation(small.GetProgram(), "u_binCount"), &count);
  EXPECT_EQ(count, 16.0f);
  glm::vec4 last(0.0f);
  glGetUniformfv(small.GetProgram(), glGetUniformLocation(small.GetProgram(), "u_histogram[15]"), &last[0]);
  EXPECT_EQ(last, bins[15]);
  m_root->DeleteChildren();
  VF::Shader::ResetCurrentProgram();
}

// Drawn columns against the model: per pixel column, the height of the red,
// green and blue columns (pixels above half intensity from the bottom).
TEST_F(GuiHistogramTest, DrawnColumnsEqualTheModel) {
  const Json::Value cases = GuiScreens::ParseJson(GuiScreens::RunScript("histogram_model.py", "pixels"));
  ASSERT_GT(cases.size(), 0u);
  Histogram* histogram = AddHistogram("h");
  const int left = static_cast<int>(std::lround((histogram->m_centre.x - histogram->m_halfSize.x + 1.25f) * 256.0f));
  const int bottom = static_cast<int>(std::lround((histogram->m_centre.y - histogram->m_halfSize.y + 1.0f) * 256.0f));
  ASSERT_EQ(left, 64);
  ASSERT_EQ(bottom, 256);
  for (const Json::Value& c : cases) {
    SCOPED_TRACE(c["name"].asString());
    const int width = c["width"].asInt();
    const int height = c["height"].asInt();
    ASSERT_EQ(width, 256);
    ASSERT_EQ(height, 128);
    std::vector<glm::vec4> bins;
    for (const Json::Value& b : c["bins"]) bins.push_back(Vector<glm::vec4>(b));
    glm::mat4 matrix;
    for (int i = 0; i < 16; ++i) matrix[i / 4][i % 4] = Number(c["colorMatrix"][i]);
    histogram->SetBins(bins);
    histogram->SetColorMatrix(matrix);
    histogram->SetXThresholds(c["xThresholds"][0].asFloat(), c["xThresholds"][1].asFloat());
    TestSupport::PixelTarget target(640, 512);
    histogram->Draw(k_canvasToClip, false);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // One row more on each side: nothing is drawn outside the element.
    const std::vector<std::uint8_t> pixels = target.Read(left, bottom - 1, width, height + 2);
    int mismatches = 0;
    for (int x = 0; x < width; ++x) {
      for (int d = 0; d < 3; ++d) {
        int drawn = 0;
        for (int y = 0; y < height + 2; ++y) {
          if (pixels[(static_cast<std::size_t>(y) * width + x) * 4 + d] > 127) ++drawn;
        }
        const double expected = c["columns"][x][d].asDouble();
        if (std::fabs(drawn - expected) > 1.0 && ++mismatches <= 5) {
          ADD_FAILURE() << "pixel column " << x << " channel " << d << ": " << drawn << " px, model " << expected;
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// Coupled drawing shows what the render settings do: parts of a column
// outside the threshold are dimmed, and a channel switched off vanishes.
TEST_F(GuiHistogramTest, CoupledColumnsShowThresholdsAndChannelSwitch) {
  Json::Value sliders = WorkedExampleSliders();
  // Threshold 0.5..0.75 for the first channel, window 0..1 (the curve is
  // the diagonal).
  for (Json::Value& s : sliders) {
    const std::string name = s[1].asString();
    if (name == "Threshold") {
      s[2][0] = 0.5;
      s[2][1] = 0.75;
    }
    if (name == "RGBA Threshold Low") s[2][0] = 0.0;
    if (name == "RGBA Threshold High") s[2][0] = 1.0;
    if (name == "Window") {
      s[2][0] = 0.0;
      s[2][1] = 1.0;
    }
    if (name == "RGBA Window Low") s[2][0] = 0.0;
    if (name == "RGBA Window High") s[2][0] = 1.0;
  }
  VF::GUI::SetRenderSchemes(MakeSchemes(sliders));
  Histogram* histogram = AddHistogram("h");
  histogram->SetBins(std::vector<glm::vec4>(64, glm::vec4(0.9f, 0.0f, 0.0f, 0.0f)));
  histogram->SetUseRenderSchemes(true);
  // Only the first channel: the others' window curves would cross the row.
  histogram->SetChannelSwitch(glm::vec4(1.0f, 0.0f, 0.0f, 0.0f));
  TestSupport::PixelTarget target(640, 512);
  histogram->Draw(k_canvasToClip, false);
  const int row = 256 + 32;  // a quarter of the height: the curve crosses it at x = 0.25
  std::vector<std::uint8_t> pixels = target.Read(64, row, 256, 1);
  for (int x = 0; x < 256; ++x) {
    const float value = (static_cast<float>(x) + 0.5f) / 256.0f;
    if (std::fabs(value - 0.25f) < 0.02f || std::fabs(value - 0.5f) < 0.01f || std::fabs(value - 0.75f) < 0.01f) {
      continue;
    }
    const int red = pixels[static_cast<std::size_t>(x) * 4];
    const bool shown = value > 0.5f && value < 0.75f;
    EXPECT_NEAR(red, shown ? 255 : 89, 2) << "x " << x;
  }
  histogram->SetChannelSwitch(glm::vec4(0.0f, 1.0f, 1.0f, 1.0f));
  target.Clear();
  histogram->Draw(k_canvasToClip, false);
  pixels = target.Read(64, 256, 256, 128);
  // The first channel's columns and curve are red-only or red-dominated
  // (255, 128, 128); what remains are the other channels' curves, each
  // lightened towards white from its own display colour.
  int firstChannel = 0;
  int otherCurves = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    const bool any = pixels[i] + pixels[i + 1] + pixels[i + 2] > 0;
    if (pixels[i] > pixels[i + 1] && pixels[i] > pixels[i + 2]) ++firstChannel;
    else if (any) ++otherCurves;
  }
  EXPECT_EQ(firstChannel, 0) << "the switched-off channel still shows";
  EXPECT_GT(otherCurves, 0) << "the channels still on show their window curves";
}

// Every histogram keeps its own reference: clones are plain elements, and
// destroying a clone or another histogram leaves the coupled one coupled.
// Closing the project drops the references; a later project is taken up.
TEST_F(GuiHistogramTest, RenderSettingsOutliveOtherHistogramsUntilTheProjectCloses) {
  RenderSchemes* first = MakeSchemes(WorkedExampleSliders());
  VF::GUI::SetRenderSchemes(first);
  Histogram* coupled = AddHistogram("coupled");
  coupled->SetUseRenderSchemes(true);
  coupled->SetChannelSwitch(glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));
  {
    std::unique_ptr<Element> clone = coupled->Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(dynamic_cast<Histogram*>(clone.get()), nullptr);
    // A plain element drawing with the histogram's material, from an
    // instance of its own holding the same values.
    const auto& own = clone->GetProxy().GetMaterial();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own.get(), coupled->GetProxy().GetMaterial().get());
    EXPECT_EQ(own->GetMaterial().get(), coupled->GetProxy().GetMaterial()->GetMaterial().get());
    EXPECT_EQ(own->GetValues(), coupled->GetProxy().GetMaterial()->GetValues());
    auto other = std::make_unique<Histogram>();
    other->SetUseRenderSchemes(true);
  }
  EXPECT_TRUE(VF::GUI::HasRenderSchemes());
  EXPECT_EQ(coupled->GetRenderSchemes(), first);
  DrawOnce(coupled);
  EXPECT_EQ(ProgramValue("u_coupled", 1)[0], 1.0f);
  EXPECT_EQ(ProgramVec4("u_thresholdLow"), glm::vec4(0.3f, 0.1f, 0.1f, 0.1f));
  EXPECT_EQ(ProgramVec4("u_channelSwitch"), glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));

  // Another project's settings going away changes nothing here.
  RenderSchemes* unrelated = MakeSchemes(Json::Value(Json::arrayValue));
  VF::GUI::ClearRenderSchemes(unrelated);
  EXPECT_EQ(coupled->GetRenderSchemes(), first);
  EXPECT_TRUE(VF::GUI::HasRenderSchemes());

  // The project closes: the settings are destroyed after the call, and
  // drawing touches them no more (ASan would see it).
  VF::GUI::ClearRenderSchemes(first);
  m_schemes.erase(m_schemes.begin());
  EXPECT_FALSE(VF::GUI::HasRenderSchemes());
  EXPECT_EQ(coupled->GetRenderSchemes(), nullptr);
  EXPECT_TRUE(coupled->GetUseRenderSchemes());
  DrawOnce(coupled);
  EXPECT_EQ(ProgramValue("u_coupled", 1)[0], 0.0f);

  // The next project publishes its settings; the still-coupled histogram
  // follows them from its next draw.
  Json::Value sliders = WorkedExampleSliders();
  for (Json::Value& s : sliders) {
    if (s[1].asString() == "Threshold") s[2][0] = 0.4;
  }
  RenderSchemes* second = MakeSchemes(sliders);
  VF::GUI::SetRenderSchemes(second);
  DrawOnce(coupled);
  EXPECT_EQ(coupled->GetRenderSchemes(), second);
  EXPECT_EQ(ProgramValue("u_coupled", 1)[0], 1.0f);
  EXPECT_EQ(ProgramVec4("u_thresholdLow"), glm::vec4(0.4f, 0.4f, 0.4f, 0.4f));
  coupled->SetUseRenderSchemes(false);
  EXPECT_EQ(coupled->GetRenderSchemes(), nullptr);
}

// A histogram from GUI XML is the widget, drawn with the data file's
// program.
TEST_F(GuiHistogramTest, TheLoaderBuildsHistogramsThatDraw) {
  TestSupport::TempDir dir;
  {
    std::ofstream xml(dir.Path() / "histogram.xml");
    xml << R"(<gui><body name="root" class="Static">
  <position left.abs="0" right.abs="0" top.abs="0" bottom.abs="0"/>
  <element name="histogram" class="Histogram">
    <proxy shader="guiHistogram"/>
    <position left.abs="0.25" top.abs="0.5" width.abs="1" height.abs="0.5"/>
  </element>
</body></gui>)";
  }
  VF::FileSystem::AddResourcesSearchPath(dir.Path().parent_path());
  GUILoader::GetInstance().SetGUIDirectory(dir.Path().filename().string() + "/");
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC("histogram.xml");
  ASSERT_NE(root, nullptr);
  auto* histogram = dynamic_cast<Histogram*>(root->FindChild("histogram"));
  ASSERT_NE(histogram, nullptr);
  histogram->SetBins(std::vector<glm::vec4>(8, glm::vec4(0.5f, 0.0f, 0.0f, 0.0f)));
  root->Update(WidgetTests::CanvasInfo(), 1.0f / 60.0f, true);
  TestSupport::PixelTarget target(640, 512);
  root->Draw(k_canvasToClip, true);
  const std::vector<std::uint8_t> column = target.Read(192, 256, 1, 128);
  int red = 0;
  for (std::size_t i = 0; i < column.size(); i += 4) red += column[i] > 127 ? 1 : 0;
  EXPECT_NEAR(red, 64, 1);
}

}  // namespace
