// Render settings through the JSON document and the project store, with the
// shipped scheme file on a real context. The stored keys are read and
// written independently by scripts/render_store_oracle.py (plyvel).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <json/json.h>

#include "foundation/voxels/renderschemes/renderschemes.h"
#include "platform/knownfolders.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbiterator.h"
#include "projectfileio/projectio.h"
#include "support/jsontext.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

using TestSupport::ParseJson;

using Render = RenderSchemes::Render;

// The script is run as a separate process by OracleRun, so its view of the store does not depend
// on the C++ reader or writer under test.
const std::string k_oracle = std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/render_store_oracle.py";
// These are render IDs, which are positions in the process-wide render list. SetUp asserts that
// the loaded scheme file has "Volume" at 0 and "Surface" at 1, so a reordered scheme file fails
// there and not in some unrelated expectation.
constexpr int k_volume = 0;
constexpr int k_surface = 1;

// Returning a set makes comparisons independent of the order in which options are held. The render
// must have at least one variant and a valid active index, because the index is used without a
// check.
std::set<std::string> ActiveOptions(const Render& render) {
  std::set<std::string> names;
  for (const auto& entry : render.m_variants[render.m_activeVariant].options) names.insert(entry.first);
  return names;
}

// Makes `names` the render's active variant (the set must exist).
void SelectOptions(Render& render, const std::set<std::string>& names) {
  // The match is on the whole set of names, not on a subset: asking for {"A"} does not pick a
  // variant that holds {"A", "B"}.
  for (std::size_t i = 0; i < render.m_variants.size(); ++i) {
    std::set<std::string> have;
    for (const auto& entry : render.m_variants[i].options) have.insert(entry.first);
    if (have == names) {
      render.SetActiveVariant(static_cast<int>(i));
      return;
    }
  }
  // FAIL() returns from this helper and not from the test that called it. The test is marked as
  // failed but runs on with the variant that was active before.
  FAIL() << "no variant with the requested options";
}

// Everything persistence covers, in comparable form.
struct State {
  int current = -1;
  std::string palette;
  // Both vectors are indexed by render ID. A slider entry maps the uniform name to its one to four
  // components, so scalars and vectors can be compared and formatted by the same loops.
  std::vector<std::set<std::string>> options;
  std::vector<std::map<std::string, std::vector<float>>> sliders;
  // Floats are compared exactly. Two states are equal only if no rounding happened between them,
  // which is why tests that pass through stored text compare sliders against rounded values
  // instead.
  bool operator==(const State&) const = default;
};

// Flattens one typed slider list into the shared map. A float has neither length() nor operator[],
// so the scalar branch must be chosen at compile time; an ordinary if would not compile for T =
// float. The map is keyed by uniform, so two sliders on the same uniform would leave just the
// later value.
template <typename T>
void AddValues(const std::vector<Render::SliderUniform<T>>& sliders, std::map<std::string, std::vector<float>>& out) {
  for (const auto& slider : sliders) {
    if constexpr (std::is_same_v<T, float>) {
      out[slider.uniform] = {slider.value};
    } else {
      std::vector<float> values;
      for (int i = 0; i < T::length(); ++i) values.push_back(slider.value[i]);
      out[slider.uniform] = values;
    }
  }
}

// Takes a full copy, so the result stays as it was when the same RenderSchemes object is changed
// or loaded again afterwards.
State Capture(RenderSchemes& schemes) {
  State state;
  state.current = schemes.GetCurrentRenderID();
  state.palette = schemes.GetCurrentPaletteID();
  for (int i = 0; i < schemes.GetRenderCount(); ++i) {
    Render& render = *schemes.GetRender(i);
    state.options.push_back(ActiveOptions(render));
    std::map<std::string, std::vector<float>> values;
    AddValues(render.m_floatUniforms, values);
    AddValues(render.m_vec2Uniforms, values);
    AddValues(render.m_vec3Uniforms, values);
    AddValues(render.m_vec4Uniforms, values);
    state.sliders.push_back(values);
  }
  return state;
}

// Gives every slider of every render a distinct value with more digits
// than either stored form keeps.
void Scramble(RenderSchemes& schemes, float base) {
  // Values are written straight into the slider fields, with no regard to a slider's range. With
  // base 0.5 the seed for render 0 is 0.6234567 and its first float slider gets about 0.633558.
  // Tests use different bases for source and target, so a slider that a load fails to touch shows
  // up as a mismatch.
  for (int r = 0; r < schemes.GetRenderCount(); ++r) {
    Render& render = *schemes.GetRender(r);
    float next = base + 0.1234567f * static_cast<float>(r + 1);
    for (auto& s : render.m_floatUniforms) s.value = (next += 0.0101013f);
    for (auto& s : render.m_vec2Uniforms) s.value = glm::vec2(next += 0.0101013f, -next);
    for (auto& s : render.m_vec3Uniforms) s.value = glm::vec3(next += 0.0101013f, next * 2, -next);
    // The last component is about the smallest value that five decimals can still show: "%.5f"
    // prints it as 0.00001, so a form with fewer decimals would turn it into zero.
    for (auto& s : render.m_vec4Uniforms) s.value = glm::vec4(next += 0.0101013f, next * 3, -next, 1e-5f);
  }
}

// Feeds the input to the script's standard input and returns what it prints. The "%s" format keeps
// printf from interpreting percent signs or backslashes in the JSON. The arguments go into the
// command as they are, so callers must quote paths and names themselves. A nonzero exit status is
// recorded as a failure, but the output is still returned.
std::string OracleRun(const std::string& arguments, const std::string& input) {
  const std::string command = "printf '%s' " + TestSupport::ShellQuote(input) + " | " + VOXMIRA_PYTHON + " " +
                              TestSupport::ShellQuote(k_oracle) + " " + arguments;
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(command, &output), 0) << command << "\n" << output;
  return output;
}

// The tests share one temporary directory and one loaded scheme list. They stay apart by giving
// their projects different names and by building their own RenderSchemes objects.
class RenderSchemesPersistence : public TestSupport::GlTest {
 protected:
  static void SetUpTestSuite() { s_home = new TestSupport::TempDir(); }
  static void TearDownTestSuite() {
    delete s_home;
    s_home = nullptr;
  }

  void SetUp() override {
    TestSupport::GlTest::SetUp();
    // This comes before mounting the archive and creating projects, and the last argument makes it
    // replace a value already in the environment.
    setenv(Platform::k_homeRootVariable, s_home->Path().c_str(), 1);
    ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    // The render list is process-wide, so it is filled once and reused by later tests. The flag is
    // set after the assertion, which means a failed load is tried again, from an emptied list, by
    // the next test.
    if (!s_loaded) {
      GetSchemeRenders().clear();
      ASSERT_TRUE(RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml"));
      s_loaded = true;
    }
    // Besides checking the scheme file, the exact count shows that an earlier test removed the
    // renders it appended to the shared list.
    ASSERT_EQ(GetSchemeRenders().size(), 4u);
    ASSERT_EQ(GetSchemeRenders()[k_surface].GetName(), "Surface");
    ASSERT_EQ(GetSchemeRenders()[k_volume].GetName(), "Volume");
    // The tests take palettes from this table by position, up to index 9, so a shorter table has
    // to stop them here.
    ASSERT_GE(GetOldPalettes().size(), 16u);
  }
  void TearDown() override {
    // OpenGL can hold several error flags and glGetError clears one per call, so it is called
    // until none is left. Otherwise an error raised in one test could be reported in the next.
    while (glGetError() != GL_NO_ERROR) {
    }
    VF::Shader::ResetCurrentProgram();
    TestSupport::GlTest::TearDown();
  }

  // EXPECT is used because the fatal ASSERT macros can only appear in functions that return void.
  // A project whose store did not open is therefore still handed to the caller.
  ProjectIO::Project NewProject(const std::string& name) {
    ProjectIO::Project project = ProjectIO::CreateProject(VF::Path(s_home->Path()), name);
    EXPECT_TRUE(project.GetDBAccessor().IsOpen());
    return project;
  }

  // A state away from the defaults: the volume render current with
  // emission, colour channels and the cut plane, the surface render with
  // "COLORRGB" and "ROI", a colour map.
  void MakeDistinctState(RenderSchemes& schemes, float base) {
    Scramble(schemes, base);
    // "ROI" here and "CUT_PLANE" below tell the two stored forms apart. The JSON document lists
    // "CUT_PLANE" among the enabled options, while the project store leaves both names out.
    SelectOptions(*schemes.GetRender(k_surface), {"COLORRGB", "ROI"});
    SelectOptions(*schemes.GetRender(k_volume), {"COLORRGB", "EMISSION", "IMPROVED_EMISSION_MODEL", "CUT_PLANE"});
    schemes.SetCurrentPalette(GetOldPalettes().at(6));
    schemes.ActivateRender(k_volume, true);
  }

  static TestSupport::TempDir* s_home;
  static bool s_loaded;
};

TestSupport::TempDir* RenderSchemesPersistence::s_home = nullptr;
bool RenderSchemesPersistence::s_loaded = false;

TEST_F(RenderSchemesPersistence, JsonRestoresTheDocumentFromEveryCurrentRender) {
  RenderSchemes source;
  MakeDistinctState(source, 0.5f);
  // Has more than six significant digits, so the expected text "0.123457" proves both the rounding
  // and the number of digits kept.
  source.GetRender(k_volume)->GetFloatVect()[0].value = 0.123456789f;
  const Json::Value document = source.Serialize();
  EXPECT_EQ(document["ActiveRenderer"].asString(), "Volume");
  EXPECT_EQ(document["Palette"].asString(), GetOldPalettes().at(6));
  // The names come out sorted, not in variant or selection order, so the first two of the four can
  // be checked by position.
  const Json::Value& options = document["Renders"]["Volume"]["EnabledOptions"];
  ASSERT_EQ(options.size(), 4u);
  EXPECT_EQ(options[0].asString(), "COLORRGB");
  EXPECT_EQ(options[1].asString(), "CUT_PLANE");
  EXPECT_EQ(document["Renders"]["Volume"]["Sliders"]["u_brightness"].asString(), "0.123457");

  // Restoring is tried once from another render and once with the document's render already
  // current, since a change of render and no change may take different paths. The target starts
  // with scrambled sliders, so equality cannot come from defaults.
  for (const int start : {k_surface, k_volume}) {
    SCOPED_TRACE(start);
    RenderSchemes target;
    Scramble(target, -3.0f);
    target.ActivateRender(start, true);
    target.Deserialize(document);
    // Comparing the two documents compares sliders at document precision. The raw slider values
    // cannot be expected to match the source, because the source holds more digits than the
    // document does.
    EXPECT_EQ(target.Serialize(), document);
    const State restored = Capture(target);
    EXPECT_EQ(restored.current, k_volume);
    EXPECT_EQ(restored.palette, GetOldPalettes().at(6));
    EXPECT_EQ(restored.options, Capture(source).options);
    // Six significant digits travel.
    EXPECT_EQ(target.GetRender(k_volume)->GetFloatVect()[0].value, 0.123457f);
  }

  // The same document as JSON text; the current render's variant is active.
  RenderSchemes fromText;
  // This value is a JSON string whose content is the document's text, not an object. Deserialize
  // has to accept both forms.
  fromText.Deserialize(Json::Value(Json::writeString(Json::StreamWriterBuilder(), document)));
  EXPECT_EQ(fromText.Serialize(), document);
  EXPECT_TRUE(fromText.GetCurrentRender()->IsOptionEnabled("EMISSION"));
}

TEST_F(RenderSchemesPersistence, JsonEdgeCases) {
  RenderSchemes schemes;
  const State before = Capture(schemes);
  Json::Value document;
  document["ActiveRenderer"] = "no such render";
  Json::Value& volume = document["Renders"]["Volume"];
  // Unsorted, repeated names select the sorted set.
  for (const char* name : {"EMISSION", "COLORRGB", "EMISSION"}) volume["EnabledOptions"].append(name);
  volume["Sliders"]["u_brightness"] = "1 2 3 4 5";  // five values: ignored
  volume["Sliders"]["u_contrast"] = "1 2 3";        // a float under three values: ignored
  volume["Sliders"]["u_opacity"] = "-2.5";
  volume["Sliders"]["u_threshold"] = "0.25 abc";  // atof makes the text 0
  // Surface is made current first, so that ending at render 0 below is a visible effect of the
  // unknown name and not the state the object started in.
  schemes.ActivateRender(k_surface, true);
  schemes.Deserialize(document);
  Render& render = *schemes.GetRender(k_volume);
  EXPECT_EQ(ActiveOptions(render), (std::set<std::string>{"COLORRGB", "EMISSION"}));
  // Brightness and contrast still have their defaults because the number of values did not fit the
  // slider. Opacity shows that a bad neighbour does not stop a good entry, and threshold shows
  // that an unreadable second component becomes 0 while the first is kept.
  EXPECT_EQ(render.GetFloatUniform("Brightness")->value, 0.0f);
  EXPECT_EQ(render.GetFloatUniform("Contrast")->value, 1.0f);
  EXPECT_EQ(render.GetFloatUniform("Opacity")->value, -2.5f);
  EXPECT_EQ(render.GetVec2Uniform("Threshold")->value, glm::vec2(0.25f, 0.0f));
  EXPECT_EQ(schemes.GetCurrentRenderID(), 0) << "an unknown render name makes render 0 current";
  EXPECT_EQ(schemes.GetCurrentPaletteID(), before.palette);

  // Text that does not parse, and a document of the wrong type, change nothing.
  const State now = Capture(schemes);
  TestSupport::LogCapture log;
  // The first input is cut off in the middle of an object, the second is valid JSON but an array.
  // Neither may leave a half-applied state, so the whole captured state is compared.
  schemes.Deserialize(Json::Value("{\"ActiveRenderer\": "));
  schemes.Deserialize(Json::Value(Json::arrayValue));
  EXPECT_EQ(Capture(schemes), now);
  EXPECT_NE(log.Text().find("not restored"), std::string::npos);
}

TEST_F(RenderSchemesPersistence, JsonPaletteTexts) {
  RenderSchemes schemes;
  Raster raster = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(1, 255, 1));
  std::string added = "host palette";
  schemes.AddPalette(added, raster);
  const std::string map3 = GetOldPalettes().at(3);
  const std::string map4 = GetOldPalettes().at(4);

  // The palette is a Json::Value so that the same table can hold text and a real number; the text
  // "4" and the number 3 must both be taken as positions in the old palette table.
  struct Case {
    const char* label;
    Json::Value palette;
    std::string expected;  // empty: the palette before the call stays
  };
  const Case cases[] = {
      {"a colour map's ID", Json::Value(map3), map3},
      {"the transfer function", Json::Value("transfer"), "transfer"},
      {"an added palette's short name", Json::Value("host palette"), "host palette"},
      {"digits name an old index", Json::Value("4"), map4},
      {"a number names an old index", Json::Value(3), map3},
      {"an old index that does not exist", Json::Value("77"), ""},
      {"a short unknown text", Json::Value("gone"), ""},
      {"an unknown 64-character ID", Json::Value(std::string(64, 'a')), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Entry 9 is not the expected result of any named case, so a palette that was kept can be told
    // from one that was set.
    schemes.SetCurrentPalette(GetOldPalettes().at(9));
    Json::Value document;
    document["Palette"] = c.palette;
    document["ActiveRenderer"] = "Surface";
    TestSupport::LogCapture log;
    schemes.Deserialize(document);
    EXPECT_EQ(schemes.GetCurrentPaletteID(), c.expected.empty() ? GetOldPalettes().at(9) : c.expected);
    if (c.expected.empty()) EXPECT_NE(log.Text().find("not available here"), std::string::npos);
    // The rest of the document is still restored.
    EXPECT_EQ(schemes.GetCurrentRenderID(), k_surface);
  }
}

TEST_F(RenderSchemesPersistence, StoreRoundTripsPresetsAndPlyvelReadsTheKeys) {
  ProjectIO::Project project = NewProject("roundtrip");
  RenderSchemes source;
  MakeDistinctState(source, 0.25f);
  // "%.5f" turns this into 0.12346, so the last digit is rounded up; plain truncation would give
  // 0.12345 and fail the checks below.
  source.GetRender(k_volume)->GetFloatVect()[0].value = 0.123456f;
  source.GetTransferFunction()->SetPoints({{0.0f, glm::vec3(1, 0, 0)}, {0.75f, glm::vec3(0, 0.5f, 1)}},
                                          {{0.1f, 0.0f}, {0.9f, 0.8f}});
  // The number 12 is chosen together with the load of preset 1 at the end of the test: 1 is a
  // prefix of 12, so careless key matching would mix the two.
  source.SaveShaderSettings(project, 12);
  const State saved12 = Capture(source);

  // Preset 0 holds another state: the surface render current.
  Scramble(source, 2.0f);
  source.ActivateRender(k_surface, true);
  source.SetCurrentPalette(std::string("transfer"));
  source.SaveShaderSettings(project, 0);
  const State saved0 = Capture(source);

  // Plyvel's reading of the keys, checked against Python's "%.5f".
  ProjectIO::DBAccessor db = project.GetDBAccessor();
  const std::filesystem::path path = db.GetPath();
  // The script receives the unrounded values and formats them itself, so the C++ formatting is
  // checked against a second implementation and not against its own output.
  Json::Value expected;
  for (int r = 0; r < source.GetRenderCount(); ++r) {
    for (const auto& [uniform, values] : saved12.sliders[r]) {
      for (const float v : values) expected[source.GetRender(r)->GetName()][uniform].append(v);
    }
  }
  // LevelDB lets one process at a time hold a database, so the store must be closed before the
  // script opens it and reopened before the loads below. The path was copied while it was still
  // open.
  db.Close();
  const Json::Value decoded = ParseJson(OracleRun(
      "decode " + TestSupport::ShellQuote(std::filesystem::path(path).string()) + " " +
          TestSupport::ShellQuote(db.GetExperimentName()) + " 12",
      Json::writeString(Json::StreamWriterBuilder(), expected)));
  ASSERT_TRUE(db.Open(false, false));
  EXPECT_EQ(decoded["mismatches"].size(), 0u) << decoded["mismatches"];
  EXPECT_EQ(decoded["activeRenderer"].asString(), "Volume");
  EXPECT_EQ(decoded["paletteHash"].asString(), GetOldPalettes().at(6));
  // A space follows each name, including the last. "CUT_PLANE" was active in this render and "ROI"
  // in the surface render, yet neither is stored.
  EXPECT_EQ(decoded["renders"]["Volume"]["enabledOptions"].asString(), "COLORRGB EMISSION IMPROVED_EMISSION_MODEL ");
  EXPECT_EQ(decoded["renders"]["Surface"]["enabledOptions"].asString(), "COLORRGB ");
  EXPECT_EQ(decoded["renders"]["Volume"]["u_brightness"].asString(), "0.12346");
  // The extra entry is "enabledOptions"; the others are one per slider uniform.
  EXPECT_EQ(decoded["renders"]["Volume"].size(), saved12.sliders[k_volume].size() + 1);
  ASSERT_EQ(decoded["transferFunctionColors"].size(), 2u);
  // A colour record is the position followed by red, green and blue, so index 2 is the green of
  // the second point, 0.5.
  EXPECT_EQ(decoded["transferFunctionColors"][1][0].asFloat(), 0.75f);
  EXPECT_EQ(decoded["transferFunctionColors"][1][2].asFloat(), 0.5f);
  EXPECT_EQ(decoded["transferFunctionOpacity"][1][1].asFloat(), 0.8f);
  // Saving writes the palette's ID alone; the numeric "palette" key is read for older presets but
  // not written.
  EXPECT_FALSE(decoded.isMember("palette"));

  for (const int start : {k_surface, k_volume}) {
    SCOPED_TRACE(start);
    RenderSchemes target;
    Scramble(target, -1.0f);
    target.ActivateRender(start, true);
    target.LoadShaderSettings(project, 12);
    const State loaded = Capture(target);
    EXPECT_EQ(loaded.current, saved12.current);
    EXPECT_EQ(loaded.palette, saved12.palette);
    // Global options are not stored: they keep what the target had.
    EXPECT_EQ(ActiveOptions(*target.GetRender(k_volume)),
              (std::set<std::string>{"COLORRGB", "EMISSION", "IMPROVED_EMISSION_MODEL"}));
    for (int r = 0; r < target.GetRenderCount(); ++r) {
      for (const auto& [uniform, values] : saved12.sliders[r]) {
        for (std::size_t i = 0; i < values.size(); ++i) {
          // The expected float goes through the same text form as the stored one, so exact
          // comparison is valid. For example, the second float slider of render 0 was set to about
          // 0.393659 and must come back as the float nearest to 0.39366.
          char text[64];
          std::snprintf(text, sizeof text, "%.5f", values[i]);
          EXPECT_EQ(loaded.sliders[r].at(uniform)[i], std::stof(text)) << uniform;
        }
      }
    }
    EXPECT_EQ(target.GetRender(k_volume)->GetFloatVect()[0].value, 0.12346f);
    EXPECT_EQ(target.GetTransferFunction()->GetColors(), source.GetTransferFunction()->GetColors());
    EXPECT_EQ(target.GetTransferFunction()->GetOpacities().size(), 2u);

    // Loading a second preset into the same object must replace the render and palette that preset
    // 12 has just set.
    target.LoadShaderSettings(project, 0);
    EXPECT_EQ(target.GetCurrentRenderID(), saved0.current);
    EXPECT_EQ(target.GetCurrentPaletteID(), "transfer");
  }

  // Preset 1 was never saved: "renders1::" does not match preset 12's keys.
  RenderSchemes untouched;
  const State fresh = Capture(untouched);
  untouched.LoadShaderSettings(project, 1);
  EXPECT_EQ(Capture(untouched).sliders, fresh.sliders);
  EXPECT_EQ(untouched.GetCurrentRenderID(), 0);
}

TEST_F(RenderSchemesPersistence, PresetWrittenByPlyvelLoads) {
  ProjectIO::Project project = NewProject("plyvelpreset");
  ProjectIO::DBAccessor db = project.GetDBAccessor();
  const std::string path = std::filesystem::path(db.GetPath()).string();
  // The preset holds some deliberate conflicts: a legacy palette index 5 next to an ID for entry
  // 2, the global option "ROI" in a stored list, and a uniform that no slider has. The load must
  // cope with these and still apply the valid sliders.
  Json::Value preset = ParseJson(R"({
    "activeRenderer": "Surface",
    "paletteHash": ")" + GetOldPalettes().at(2) + R"(",
    "palette": 5,
    "transferFunctionColors": [[0.0, 0.0, 0.0, 0.0], [1.0, 1.0, 0.5, 0.25]],
    "transferFunctionOpacity": [[0.0, 0.0], [0.5, 1.0], [1.0, 0.5]],
    "renders": {
      "Volume": {"enabledOptions": "EMISSION IMPROVED_EMISSION_MODEL ROI ", "u_opacity": "-1.50000",
                    "u_threshold": "0.10000 0.90000", "u_brightnessRGB": "-1.00000 -2.00000 -3.00000",
                    "u_windowHigh": "0.50000 0.60000 0.70000 0.80000", "u_unknown": "1.00000"},
      "Surface": {"enabledOptions": "", "u_contrast": "2.50000"}
    }})");
  db.Close();
  OracleRun("write " + TestSupport::ShellQuote(path) + " " + TestSupport::ShellQuote(db.GetExperimentName()) + " 3", Json::writeString(Json::StreamWriterBuilder(), preset));
  ASSERT_TRUE(db.Open(false, false));

  RenderSchemes schemes;
  // An option is switched on beforehand so that the empty stored list has something to switch off.
  // Without this, a load that ignored empty lists would pass as well.
  SelectOptions(*schemes.GetRender(k_surface), {"COLORRGB"});
  schemes.LoadShaderSettings(project, 3);
  EXPECT_EQ(schemes.GetCurrentRenderID(), k_surface);
  EXPECT_EQ(schemes.GetCurrentPaletteID(), GetOldPalettes().at(2)) << "the stored ID overrides the legacy index";
  Render& volume = *schemes.GetRender(k_volume);
  // "ROI" was in the stored text but is not applied, because global options do not come from
  // presets.
  EXPECT_EQ(ActiveOptions(volume), (std::set<std::string>{"EMISSION", "IMPROVED_EMISSION_MODEL"}));
  EXPECT_TRUE(ActiveOptions(*schemes.GetRender(k_surface)).empty());
  EXPECT_EQ(volume.GetFloatUniform("Opacity")->value, -1.5f);
  EXPECT_EQ(volume.GetVec2Uniform("Threshold")->value, glm::vec2(0.1f, 0.9f));
  // Sliders are looked up by label within one type, so this "Brightness" is the three-component
  // slider and not the float slider with the same label.
  EXPECT_EQ(volume.GetVec3Uniform("Brightness")->value, glm::vec3(-1, -2, -3));
  EXPECT_EQ(volume.GetVec4Uniform("RGBA Window High")->value, glm::vec4(0.5f, 0.6f, 0.7f, 0.8f));
  EXPECT_EQ(schemes.GetRender(k_surface)->GetFloatUniform("Contrast")->value, 2.5f);
  const TransferFunction::OpacityPoints opacities = schemes.GetTransferFunction()->GetOpacities();
  ASSERT_EQ(opacities.size(), 3u);
  EXPECT_EQ(opacities[1], std::make_pair(0.5f, 1.0f));
  EXPECT_EQ(schemes.GetTransferFunction()->GetColors()[1].second, glm::vec3(1.0f, 0.5f, 0.25f));
}

TEST_F(RenderSchemesPersistence, LegacyPaletteKeys) {
  ProjectIO::Project project = NewProject("legacy");
  ProjectIO::DBAccessor db = project.GetDBAccessor();
  struct Case {
    const char* label;
    std::string paletteBytes;  // empty: no "palette" key
    const char* hash;          // null: no "paletteHash" key
    std::string expected;      // empty: the palette before the load stays
  };
  // Gives the four bytes of the integer in the machine's own order, for writing the legacy key
  // without going through PutValue.
  auto index = [](std::int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  // The two-byte case passes an explicit length because its second byte is zero, which would
  // otherwise end the string early.
  const Case cases[] = {
      {"-2 without a hash gives the transfer function", index(-2), nullptr, "transfer"},
      {"3 with the hash \"transfer\"", index(3), "transfer", "transfer"},
      {"an old index", index(5), nullptr, GetOldPalettes().at(5)},
      {"an old index beyond the table", index(99), nullptr, ""},
      {"-1 stores no palette", index(-1), nullptr, ""},
      {"a value of two bytes", std::string("\x01\x00", 2), nullptr, ""},
      {"an unknown hash keeps the index's palette", index(7), "feedbeef", GetOldPalettes().at(7)},
  };
  int preset = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one store, so each gets its own preset number, 21 to 27. Reusing a number
    // would let a key from one case leak into a case that expects it to be absent.
    ++preset;
    const std::string p = std::to_string(preset);
    if (!c.paletteBytes.empty()) db.PutRaw(db.ComposeKey("palette" + p), c.paletteBytes);
    if (c.hash != nullptr) db.PutValue<std::string>(db.ComposeKey("paletteHash" + p), c.hash);
    RenderSchemes schemes;
    // Entry 1 is not the expected result of any case that names one, so keeping the old palette
    // can be recognised.
    schemes.SetCurrentPalette(GetOldPalettes().at(1));
    schemes.LoadShaderSettings(project, preset);
    EXPECT_EQ(schemes.GetCurrentPaletteID(), c.expected.empty() ? GetOldPalettes().at(1) : c.expected);
  }
}

// A render whose option "A" requires "B", with "A" first in name order:
// enabling the stored names one at a time cannot reach {A, B}, because {A}
// alone is not a variant. No programs are needed for the choice.
Render RuleFixtureRender(const std::string& name) {
  Render render(name, "f", "v", "");
  Render::Option a{"A", "", "", "A", "", ""};
  Render::Option b{"B", "", "", "B", "", ""};
  render.SetOptionsAndRules({a, b}, {{"A", Render::Rule{"A", {"B"}, {}}}});
  // The variants are built by hand as {}, {B} and {A, B}. {A} is left out on purpose, as the rule
  // that A requires B would drop it.
  for (const auto& set : std::vector<std::vector<Render::Option>>{{}, {b}, {a, b}}) {
    Render::Variant variant;
    for (const auto& option : set) variant.options[option.name] = option;
    render.m_variants.push_back(variant);
  }
  render.m_floatUniforms.push_back(Render::FloatUniform{"S", "u_s", 0.5f, 0.0f, 1.0f});
  return render;
}

// Appends fixture renders to the process-wide list for one test.
class ExtraRenders {
 public:
  // Moving the elements out does not shrink the vector, so its size is still the number of renders
  // added.
  explicit ExtraRenders(std::vector<Render> renders) {
    for (Render& r : renders) GetSchemeRenders().push_back(std::move(r));
    m_count = renders.size();
  }
  // Cuts the list from its end, so the fixture renders must still be the last ones. Tests declare
  // this object before their RenderSchemes objects; being destroyed last, it restores the list
  // after they are gone.
  ~ExtraRenders() { GetSchemeRenders().resize(GetSchemeRenders().size() - m_count); }

 private:
  std::size_t m_count = 0;
};

TEST_F(RenderSchemesPersistence, StoredOptionsReachAVariantWhoseSubsetsTheRulesDrop) {
  ExtraRenders extra({RuleFixtureRender("Rules")});
  ProjectIO::Project project = NewProject("rules");
  // The fixture render follows the shipped ones.
  const int rules = static_cast<int>(GetSchemeRenders().size()) - 1;
  {
    // The source lives in its own block, so it is gone before the target is built and the variant
    // can reach the target through the store alone.
    RenderSchemes source;
    SelectOptions(*source.GetRender(rules), {"A", "B"});
    source.ActivateRender(rules, true);
    source.SaveShaderSettings(project, 0);
  }
  RenderSchemes target;
  target.LoadShaderSettings(project, 0);
  EXPECT_EQ(target.GetCurrentRenderID(), rules);
  EXPECT_EQ(ActiveOptions(*target.GetRender(rules)), (std::set<std::string>{"A", "B"}));
}

TEST_F(RenderSchemesPersistence, DamagedStoredValuesAreSkippedAndTheLoadCompletes) {
  // Longer than the 1023 limit named in the log message, so the keys of this render cannot be
  // written in full.
  const std::string longName(1100, 'L');
  ExtraRenders extra({RuleFixtureRender(longName)});
  ProjectIO::Project project = NewProject("damaged");
  ProjectIO::DBAccessor db = project.GetDBAccessor();
  {
    RenderSchemes source;
    // The surface render is made current and saved with the others. The load further down must
    // find it, which shows that skipping the long render did not stop the rest of the save.
    source.ActivateRender(k_surface, true);
    TestSupport::LogCapture log;
    source.SaveShaderSettings(project, 0);
    EXPECT_NE(log.Text().find("longer than 1023"), std::string::npos);
  }
  // No cut-down key of the long render was written.
  for (ProjectIO::DBIterator it(db, db.ComposeKey("renders::L")); it.IsValid(); it.Next()) {
    ADD_FAILURE() << "unexpected key " << it.GetKey().substr(0, 40);
  }
  // Preset 0 has no number in its key names, so these writes replace values that the save above
  // has just stored.
  const auto put = [&](const std::string& name, const std::string& text) {
    db.PutValue<std::string>(db.ComposeKey(name), text);
  };
  put("renders::Volume::u_opacity", "abc");                // std::stof rejects it
  put("renders::Volume::u_contrast", "1e99");              // beyond float range
  put("renders::Volume::u_threshold", "0.20000 x");        // one piece rejected
  put("renders::Volume::u_stepScale", "2.00000");          // a good one after the bad ones
  // The first four bytes announce 64 bytes of text, read as little-endian, but two follow. A
  // reader that believed the length would run past the end of the value.
  db.PutRaw(db.ComposeKey("renders::Volume::u_window"), std::string("\x40\0\0\0ab", 6));  // length lies
  // Five records of two floats need 40 bytes after the count, and the value holds 8. The list must
  // be rejected as a whole, not read as one point.
  std::int32_t count = 5;
  std::string shortList(reinterpret_cast<const char*>(&count), 4);
  shortList += std::string(8, '\0');  // one of five records
  db.PutRaw(db.ComposeKey("transferFunctionOpacity"), shortList);

  RenderSchemes target;
  // One point is set beforehand: a skipped list leaves a size of 1, whereas trusting the count
  // would give 5.
  target.GetTransferFunction()->SetPoints({}, {{0.5f, 0.5f}});
  TestSupport::LogCapture log;
  target.LoadShaderSettings(project, 0);
  Render& volume = *target.GetRender(k_volume);
  EXPECT_EQ(target.GetCurrentRenderID(), k_surface) << "the load reached its last step";
  EXPECT_EQ(volume.GetFloatUniform("Opacity")->value, 0.0f);
  EXPECT_EQ(volume.GetFloatUniform("Contrast")->value, 1.0f);
  // The readable piece 0.2 is not applied on its own: one bad piece discards the slider's whole
  // stored text. The JSON form differs, as there the bad component becomes 0.
  EXPECT_EQ(volume.GetVec2Uniform("Threshold")->value, glm::vec2(0.0f, 1.0f));
  EXPECT_EQ(volume.GetVec2Uniform("Window")->value, glm::vec2(0.0f, 1.0f));
  EXPECT_EQ(volume.GetFloatUniform("Step Size")->value, 2.0f);
  EXPECT_EQ(target.GetTransferFunction()->GetOpacities().size(), 1u) << "the damaged list is skipped";
  // Each kind of damage must leave a trace in the log, and for the slider texts the message must
  // name both the text and the slider.
  for (const char* text : {"'abc' of slider u_opacity", "'1e99' of slider u_contrast", "'0.20000 x' of slider u_threshold",
                           "Stored render setting", "Stored points 'transferFunctionOpacity' skipped"}) {
    EXPECT_NE(log.Text().find(text), std::string::npos) << text;
  }
}

// Documents and presets written with the earlier scheme file name renders
// it no longer has ("Maximum Intensity", "Composite"): they load without
// harm. Their render entries match no render and are skipped, render 0
// becomes current, and what the rest of the document says is restored.
TEST_F(RenderSchemesPersistence, SettingsOfRendersTheSchemeNoLongerHasLoadSafely) {
  // Taken from an untouched object inside a lambda, so the defaults are known before anything is
  // loaded. Equality with them later shows that the unknown render entries changed no other
  // render.
  const State fresh = [] {
    RenderSchemes schemes;
    return Capture(schemes);
  }();
  {
    RenderSchemes schemes;
    // Starting at Surface makes the fallback to render 0 observable; a new object could not show
    // the difference.
    schemes.ActivateRender(k_surface, true);
    Json::Value document;
    document["ActiveRenderer"] = "Maximum Intensity";
    document["Palette"] = GetOldPalettes().at(4);
    document["Renders"]["Maximum Intensity"]["EnabledOptions"].append("COLORRGB");
    document["Renders"]["Maximum Intensity"]["Sliders"]["u_contrast"] = "3";
    document["Renders"]["Composite"]["EnabledOptions"].append("EMISSION");
    document["Renders"]["Composite"]["Sliders"]["u_opacity"] = "-2";
    schemes.Deserialize(document);
    const State loaded = Capture(schemes);
    EXPECT_EQ(loaded.current, 0);
    EXPECT_EQ(loaded.palette, GetOldPalettes().at(4));
    EXPECT_EQ(loaded.options, fresh.options);
    EXPECT_EQ(loaded.sliders, fresh.sliders);
  }

  ProjectIO::Project project = NewProject("earlierscheme");
  ProjectIO::DBAccessor db = project.GetDBAccessor();
  const std::string path = std::filesystem::path(db.GetPath()).string();
  // The same situation in the project store, written by the script because SaveShaderSettings can
  // write entries just for renders in the current list.
  const Json::Value preset = ParseJson(R"({
    "activeRenderer": "Composite",
    "paletteHash": ")" + GetOldPalettes().at(5) + R"(",
    "renders": {
      "Composite": {"enabledOptions": "EMISSION IMPROVED_EMISSION_MODEL ", "u_opacity": "-1.50000"},
      "Maximum Intensity": {"enabledOptions": "COLORRGB ", "u_contrast": "2.50000"}
    }})");
  db.Close();
  OracleRun("write " + TestSupport::ShellQuote(path) + " " + TestSupport::ShellQuote(db.GetExperimentName()) + " 4",
            Json::writeString(Json::StreamWriterBuilder(), preset));
  ASSERT_TRUE(db.Open(false, false));
  RenderSchemes schemes;
  // As with the document, the load must move away from Surface for the fallback to show.
  schemes.ActivateRender(k_surface, true);
  schemes.LoadShaderSettings(project, 4);
  const State loaded = Capture(schemes);
  // The unknown name resets the current render, while the palette ID stored beside it is still
  // applied.
  EXPECT_EQ(loaded.current, 0);
  EXPECT_EQ(loaded.palette, GetOldPalettes().at(5));
  EXPECT_EQ(loaded.options, fresh.options);
  EXPECT_EQ(loaded.sliders, fresh.sliders);
}

}  // namespace
