// The render scheme file and the render model on a real context: the shipped
// file and small fixtures against an independent Python reader
// (scripts/render_scheme_oracle.py), variant order and linking, option
// switching with rules, render switching, slider upload and texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <json/json.h>

#include "foundation/voxels/renderschemes/renderschemes.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/stdoutcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/nativefile.h"
#include "vfframework/vffilesystem/resourcearchive.h"
#include "support/dataarchive.h"
#include "vfframework/vffilesystem/zipreader.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

using Render = RenderSchemes::Render;

// Must return void, because ASSERT_TRUE leaves the function with a bare return. That return ends
// only this helper: after a failed mount the calling SetUp still goes on to clear the render list,
// with the failure recorded.
void MountDataVf() {
  const bool mounted = TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF);
  ASSERT_TRUE(mounted) << "cannot mount " << VOXMIRA_DATA_VF;
}

// The fixtures' folder, searched for resources after the archive.
const std::filesystem::path& FixtureDir() {
  // Both statics are initialised once per process and in this order, so the folder exists before
  // its path is registered, and the path is registered a single time however many fixtures are
  // written. The folder lives until the process ends and is shared by all tests, so a file written
  // by one test is still found by a later one.
  static TestSupport::TempDir dir;
  static const bool added = [] {
    VF::FileSystem::AddResourcesSearchPath(dir.Path());
    return true;
  }();
  (void)added;
  return dir.Path();
}

// The temporary stream is destroyed at the end of its statement, so the text is flushed and closed
// before the path is returned and read. An existing file of that name is truncated, which lets a
// test reuse one name for several cases. Binary mode keeps the bytes as given. Folders inside
// `name` must already exist, since opening a stream creates none.
std::string WriteFixture(const std::string& name, const std::string& text) {
  std::ofstream(FixtureDir() / name, std::ios::binary) << text;
  return (FixtureDir() / name).string();
}

// Runs the Python reader on a file path, not on a resource name, and parses what it prints as
// JSON. Neither the exit status nor standard error is looked at: a script that could not start or
// that stopped early shows up as output that does not parse, and the failure message then holds
// that output.
Json::Value RunOracle(const std::string& xmlPath) {
  const std::string command = std::string(VOXMIRA_PYTHON) + " " + VOXMIRA_TEST_SCRIPTS_DIR +
                              "/render_scheme_oracle.py '" + xmlPath + "'";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    // fread returns short counts at the end of the pipe, so exactly the n bytes read are appended;
    // the buffer has no terminating zero to rely on.
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
  }
  Json::Value result;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // EXPECT and not ASSERT, because the function returns a value. After a failed parse the caller
  // goes on with whatever was read and fails on its own comparisons as well.
  EXPECT_TRUE(reader->parse(output.data(), output.data() + output.size(), &result, &errors)) << output;
  return result;
}

// A set, so that variants compare by the options they hold and not by the order in which those
// were added.
std::set<std::string> OptionNames(const Render::Variant& variant) {
  std::set<std::string> names;
  for (const auto& entry : variant.options) names.insert(entry.first);
  return names;
}

// Indexes without a bounds check, so the render must have at least one variant and a valid active
// index.
std::set<std::string> ActiveNames(Render& render) { return OptionNames(render.m_variants[render.m_activeVariant]); }

// Lets one comparison serve float sliders and glm vector sliders. The branch has to be `if
// constexpr`: float has no length() member, and only a discarded branch of a template is left
// uninstantiated.
template <typename T>
std::vector<float> Components(const T& value) {
  if constexpr (std::is_same_v<T, float>) {
    return {value};
  } else {
    std::vector<float> out;
    for (int i = 0; i < T::length(); ++i) out.push_back(value[i]);
    return out;
  }
}

// The JSON numbers are narrowed to float here, so the exact comparisons in ExpectSliders hold only
// when both readers arrive at the same float. A missing list reads as null and gives an empty
// vector, which then differs from any slider's components.
std::vector<float> JsonFloats(const Json::Value& list) {
  std::vector<float> out;
  for (const Json::Value& v : list) out.push_back(v.asFloat());
  return out;
}

// Compares sliders by position, so their order in the file counts too. The size is asserted first
// because the loop indexes both lists. That assertion leaves only this helper, and the caller
// continues with the next slider type.
template <typename T>
void ExpectSliders(const std::vector<Render::SliderUniform<T>>& sliders, const Json::Value& expected) {
  ASSERT_EQ(sliders.size(), expected.size());
  for (std::size_t i = 0; i < sliders.size(); ++i) {
    // The cast to int picks one overload: Json::Value can be indexed by int, by an unsigned index
    // or by a string, and a std::size_t would be ambiguous between them.
    const Json::Value& e = expected[static_cast<int>(i)];
    SCOPED_TRACE(e["name"].asString());
    EXPECT_EQ(sliders[i].name, e["name"].asString());
    EXPECT_EQ(sliders[i].uniform, e["uniform"].asString());
    EXPECT_EQ(Components(sliders[i].min), JsonFloats(e["min"]));
    EXPECT_EQ(Components(sliders[i].max), JsonFloats(e["max"]));
    EXPECT_EQ(Components(sliders[i].value), JsonFloats(e["value"]));
    EXPECT_EQ(sliders[i].logScale, e["logScale"].asBool());
    EXPECT_EQ(sliders[i].isDouble, e["double"].asBool());
    EXPECT_EQ(sliders[i].unit, e["unit"].asBool());
    EXPECT_EQ(sliders[i].multiChannel, e["multiChannel"].asBool());
    // Nothing has been uploaded to a program yet, so no slider can have been found in one.
    // ExpectUploaded checks the flag again after an upload.
    EXPECT_FALSE(sliders[i].active);
  }
}

// Compares the process-wide list (from `first` on) with the Python reading,
// and the logged "Variant" lines with the Python enumeration.
void ExpectMatchesOracle(const Json::Value& oracle, const std::string& log, std::size_t first = 0) {
  const std::vector<Render>& renders = GetSchemeRenders();
  const Json::Value& expected = oracle["renders"];
  // `first` must not exceed the size of the list: the subtraction is unsigned and would wrap to a
  // huge number. The count is asserted before the loop because the loop indexes the list by the
  // oracle's count.
  ASSERT_EQ(renders.size() - first, expected.size());
  std::string expectedLog;
  for (std::size_t r = 0; r < expected.size(); ++r) {
    // A copy, so the checks leave the entry of the process-wide list as it was.
    Render render = renders[first + r];
    const Json::Value& e = expected[static_cast<int>(r)];
    SCOPED_TRACE(e["name"].asString());
    EXPECT_EQ(render.GetName(), e["name"].asString());
    EXPECT_EQ(render.m_fragmentShader, e["fshader"].asString());
    EXPECT_EQ(render.m_vertexShader, e["vshader"].asString());
    EXPECT_EQ(render.m_defaultDefines, e["defaultDefines"].asString());
    ASSERT_EQ(render.GetOptions().size(), e["options"].size());
    for (std::size_t o = 0; o < render.GetOptions().size(); ++o) {
      const Render::Option& option = render.GetOptions()[o];
      const Json::Value& eo = e["options"][static_cast<int>(o)];
      EXPECT_EQ(option.name, eo["name"].asString());
      EXPECT_EQ(option.text, eo["text"].asString());
      EXPECT_EQ(option.icon, eo["icon"].asString());
      EXPECT_EQ(option.defines, eo["defines"].asString());
      EXPECT_EQ(option.hideif, eo["hideif"].asString());
      EXPECT_EQ(option.addDivider, eo["addDivider"].asString());
    }
    // Rules the file gave; building adds empty entries for the other
    // options' defines.
    for (const std::string& condition : e["rules"].getMemberNames()) {
      // The count is asserted before at(), which would throw for a missing condition. This
      // direction finds rules that were lost or read wrongly; the loop over GetRules() further
      // down finds extra ones.
      ASSERT_EQ(render.GetRules().count(condition), 1u) << condition;
      const Render::Rule& rule = render.GetRules().at(condition);
      EXPECT_EQ(rule.condition, condition);
      std::vector<std::string> activated, deactivated;
      for (const Json::Value& v : e["rules"][condition]["activated"]) activated.push_back(v.asString());
      for (const Json::Value& v : e["rules"][condition]["deactivated"]) deactivated.push_back(v.asString());
      EXPECT_EQ(rule.activated, activated);
      EXPECT_EQ(rule.deactivated, deactivated);
    }
    for (const auto& [condition, rule] : render.GetRules()) {
      if (!e["rules"].isMember(condition)) {
        EXPECT_TRUE(rule.activated.empty() && rule.deactivated.empty()) << condition;
      }
    }
    ExpectSliders(render.m_floatUniforms, e["sliders"]["float"]);
    ExpectSliders(render.m_vec2Uniforms, e["sliders"]["vec2"]);
    ExpectSliders(render.m_vec3Uniforms, e["sliders"]["vec3"]);
    ExpectSliders(render.m_vec4Uniforms, e["sliders"]["vec4"]);
    // The state of a freshly loaded render: these two members do not come from the scheme file, so
    // the oracle has no value for them.
    EXPECT_EQ(render.m_savedThresholdLow, glm::vec4(-4.0f));
    EXPECT_EQ(render.m_sliderValues, glm::vec4(0.0f));

    // Variants are compared by index, so the order of enumeration is part of what is checked.
    // Tests that call SetActiveVariant with a plain number depend on that order.
    ASSERT_EQ(render.m_variants.size(), e["variants"].size());
    for (std::size_t v = 0; v < render.m_variants.size(); ++v) {
      const Json::Value& ev = e["variants"][static_cast<int>(v)];
      std::set<std::string> names;
      for (const Json::Value& n : ev["options"]) names.insert(n.asString());
      EXPECT_EQ(OptionNames(render.m_variants[v]), names) << "variant " << v;
      const std::string fragment = ev["fragment"].asString();
      const std::string prefix = "shaders/DVR/" + render.m_fragmentShader;
      // Cuts the folder and shader name off the front and the three characters of ".fs" off the
      // end. For shader "f" the prefix has 13 characters, so "shaders/DVR/f-a.fs" with its 18
      // leaves 18 - 13 - 3 = 2, giving the line "Variant -a". A file name without options leaves
      // nothing, giving "Variant " and the line end.
      expectedLog += "Variant " + fragment.substr(prefix.size(), fragment.size() - prefix.size() - 3) + "\n";
    }
  }
  // The "Variant" lines of the log, in order, against the enumeration.
  std::string logged;
  // Collects the text from "Variant " to the end of its line, so anything the logger puts in front
  // is dropped. If the last line has no line end, `end` is npos: substr takes the rest of the log,
  // and the next search starts at npos, finds nothing and ends the loop.
  std::size_t at = 0;
  while ((at = log.find("Variant ", at)) != std::string::npos) {
    const std::size_t end = log.find('\n', at);
    logged += log.substr(at, end - at) + "\n";
    at = end;
  }
  EXPECT_EQ(logged, expectedLog);
}

// Gives each test a GL context, the mounted archive and an empty process-wide render list. The
// list has to start empty because OpenSchemeFile appends to it: leftovers would shift the indices
// the tests use and break the counts compared with the oracle.
class RenderSchemesTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    TestSupport::GlTest::SetUp();
    MountDataVf();
    GetSchemeRenders().clear();
  }
  // The cleanup comes before the base class's own, in the reverse order of SetUp. glGetError hands
  // out one recorded error per call, so it is called until none is left; an error kept from here
  // could fail a later test that expects GL_NO_ERROR.
  void TearDown() override {
    GetSchemeRenders().clear();
    // The fixtures come without shader files: their programs fail to build,
    // which the loader reports and leaves as GL errors.
    while (glGetError() != GL_NO_ERROR) {
    }
    VF::Shader::ResetCurrentProgram();
    TestSupport::GlTest::TearDown();
  }
};

// The order of the steps matters. The log is captured before the file is opened and compared
// before any program is built, and the null shaders are checked before BuildProgram fills them.
// The last check compares positions in the log: a log without any "render: " line gives npos on
// the left, which is less than nothing, so the check fails.
TEST_F(RenderSchemesTest, ShippedFileMatchesPythonReaderAndEveryVariantLinks) {
  TestSupport::LogCapture log;
  ASSERT_TRUE(RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml"));
  ExpectMatchesOracle(RunOracle(VOXMIRA_SCHEME_XML), log.Text());

  // Opening the file compiles only what is drawn with: of the volume
  // render's variants, none before it is drawn.
  for (const Render::Variant& variant : GetSchemeRenders()[0].m_variants) EXPECT_EQ(variant.shader, nullptr);
  for (Render& render : GetSchemeRenders()) {
    for (std::size_t v = 0; v < render.m_variants.size(); ++v) {
      const VF::Shader* shader = render.BuildProgram(static_cast<int>(v));
      ASSERT_NE(shader, nullptr);
      // A second call must return the same pointer, which shows that the program is kept in the
      // variant and not compiled anew each time it is asked for.
      EXPECT_EQ(render.BuildProgram(static_cast<int>(v)), shader) << "built again";
      GLint linked = GL_FALSE;
      // The program name is checked before it is handed to glGetProgramiv, which raises a GL error
      // for a name that is no program.
      ASSERT_NE(shader->GetProgram(), VF::Shader::k_noProgram);
      glGetProgramiv(shader->GetProgram(), GL_LINK_STATUS, &linked);
      EXPECT_EQ(linked, GL_TRUE) << render.GetName() << " variant with " << render.m_variants[v].options.size()
                                 << " options";
    }
  }
  // The volume menu addresses renders by index: 0 the volume render, 1 the
  // surface (by that display name), 3 the slices'.
  std::vector<std::string> order;
  for (Render& render : GetSchemeRenders()) order.push_back(render.GetName());
  EXPECT_EQ(order, (std::vector<std::string>{"Volume", "Surface", "Slab", "Slice"}));
  // The log shows every render line before the first compilation.
  EXPECT_LT(log.Text().rfind("render: "), log.Text().find("Compiling "));
}

struct FixtureCase {
  const char* label;
  const char* xml;
};

// Each case overwrites case.xml, which the loader opens by name through the resource search path
// and the Python reader by its full path, so both read the same bytes. Only the readings are
// compared: no expected values are written out here, and a change in how either side reads a case
// shows as a difference.
TEST_F(RenderSchemesTest, FixturesMatchPythonReader) {
  // The number of variants follows from options and rules. Two options without rules give 2 x 2 =
  // 4; the rule by which A excludes B removes {A, B} and leaves 3. The global option G doubles
  // each render's variants, to 4 for R1 with its own option A and to 2 for R2, which has none,
  // though G appears in no render's option list.
  const FixtureCase cases[] = {
      {"no options, no default defines",
       R"(<s><render name="R" fshader="f" vshader="v"><parameter type="float" name="B" uniform="u_b" min="-1" max="2.5" default="0.5"/></render></s>)"},
      {"two options without rules",
       R"(<s><render name="R" fshader="f" vshader="v"><defaultDefines list="-D"/><option name="A" defines="a"/><option name="B" defines="b"/></render></s>)"},
      {"rule drops the pair",
       R"(<s><render name="R" fshader="f" vshader="v"><option name="A" defines="A"/><option name="B" defines="B"/><option_rule condition="A"><inactive name="B"/></option_rule></render></s>)"},
      {"capital type skipped, booleans, commas",
       R"(<s><render name="R" fshader="f" vshader="v">
           <parameter type="Float" name="X" uniform="u_x"/>
           <parameter type="vec2" name="Y" uniform="u_y" min="1,2" max="3 , 4" default="5 6" logScale="yes" double="1" unit="false" multiChannel="0"/>
           <parameter type="vec3" name="Z" uniform="u_z" min="1 2 3" max="4 5 6" default="7 8 9" logScale="" unit="Y" multiChannel="true"/>
           <parameter type="float" name="W" uniform="u_w" min="1.5abc" max="x" default="-2e1"/>
         </render></s>)"},
      {"second rule with the same condition replaces the first",
       R"(<s><render name="R" fshader="f" vshader="v"><option name="A" defines="A"/><option name="B" defines="B"/>
           <option_rule condition="A"><inactive name="B"/></option_rule>
           <option_rule condition="A"><active name="B"/></option_rule></render></s>)"},
      {"global options in every render, in no option list",
       R"(<s><global_option name="G" defines="g"/><render name="R1" fshader="f" vshader="v"><option name="A" defines="a" text="t" icon="i" hideif="h" addDivider="1"/></render>
          <render name="R2" fshader="f2" vshader="v"/></s>)"},
      {"vector with too few numbers is left out",
       R"(<s><render name="R" fshader="f" vshader="v"><parameter type="vec4" name="V" uniform="u_v" min="1 2 3" max="1 1 1 1" default="0 0 0 0"/>
           <parameter type="vec2" name="M" uniform="u_m" max="1 1" default="0 0"/><parameter type="vec2" name="K" uniform="u_k" min="0 0" max="1 1" default="0.25 0.75"/></render></s>)"},
      {"root without children", R"(<anything/>)"},
  };
  for (const FixtureCase& fixture : cases) {
    SCOPED_TRACE(fixture.label);
    // The list is emptied for each case because the comparison starts at index 0, and a new log
    // capture keeps the "Variant" lines of earlier cases out.
    GetSchemeRenders().clear();
    const std::string path = WriteFixture("case.xml", fixture.xml);
    TestSupport::LogCapture log;
    ASSERT_TRUE(RenderSchemes::OpenSchemeFile("case.xml"));
    ExpectMatchesOracle(RunOracle(path), log.Text());
  }
}

// A refused file must leave no partial result: the list stays empty even if valid renders came
// before the error, and nothing is compiled. Each text in `logged` has to occur somewhere in the
// log; their order is not checked.
TEST_F(RenderSchemesTest, RefusedFilesAddNothing) {
  const struct {
    const char* label;
    const char* name;
    const char* xml;  // null: no file
    std::vector<std::string> logged;
  } cases[] = {
      {"missing", "absent.xml", nullptr, {"Missing file: absent.xml", "File:"}},
      {"empty", "empty.xml", "", {"No root node in document!", "File:"}},
      {"text before any element fails", "junk.xml", "<", {"No root node in document!"}},
      // Without the refusal the first render would be used and the rest lost.
      {"cut after valid content", "cut.xml",
       R"(<s><render name="R" fshader="f" vshader="v"/><render name="S" fshad)",
       {"Scheme file cut.xml is malformed: ", "at offset 68", "File:"}},
      {"mismatched tag", "bad.xml", R"(<s><render name="R" fshader="f" vshader="v"></s>)",
       {"is malformed: Start-end tags mismatch at offset"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // For the case without text nothing is written, so absent.xml must not exist in the archive or
    // among the other fixtures.
    if (c.xml != nullptr) WriteFixture(c.name, c.xml);
    TestSupport::LogCapture log;
    EXPECT_FALSE(RenderSchemes::OpenSchemeFile(c.name));
    EXPECT_TRUE(GetSchemeRenders().empty());
    for (const std::string& text : c.logged) EXPECT_TRUE(log.Has(text)) << log.Text();
    EXPECT_FALSE(log.Has("Compiling"));
  }
}

// Opening a file rebuilds the renders that are already loaded, with the global options of the
// newest file in place of the earlier ones. R1 first has 2 variants, {} and {G}. Afterwards it has
// 2 x 2 = 4 from H and I, like R2; had G been kept as well, there would be 8. Variant 3 is the
// fullest set, and G is not in it.
TEST_F(RenderSchemesTest, SecondFileAppendsAndRebuildsWithItsGlobalOptions) {
  WriteFixture("first.xml", R"(<s><global_option name="G" defines="g"/><render name="R1" fshader="f" vshader="v"/></s>)");
  WriteFixture("second.xml", R"(<s><global_option name="H" defines="h"/><global_option name="I" defines="i"/><render name="R2" fshader="f" vshader="v"/></s>)");
  ASSERT_TRUE(RenderSchemes::OpenSchemeFile("first.xml"));
  EXPECT_EQ(GetSchemeRenders()[0].m_variants.size(), 2u);
  ASSERT_TRUE(RenderSchemes::OpenSchemeFile("second.xml"));
  ASSERT_EQ(GetSchemeRenders().size(), 2u);
  for (const Render& render : GetSchemeRenders()) {
    ASSERT_EQ(render.m_variants.size(), 4u) << render.m_name;
    EXPECT_EQ(OptionNames(render.m_variants[3]), (std::set<std::string>{"H", "I"}));
  }
}

// Options named apart from their defines, so that the rules used while
// building ("a", "b") and while switching ("A", "B") can differ.
const char* const k_switchingFixture = R"(<s><render name="R" fshader="f" vshader="v">
  <option name="A" defines="a"/><option name="B" defines="b"/><option name="C" defines="c"/>
  %RULES%
</render></s>)";

// Puts the rules into the fixture, loads it and returns a copy of its only render, so that
// switching variants in a test does not touch the list. The check is an EXPECT because the
// function returns a value; if nothing was loaded, at(0) throws and the test fails there instead
// of reading past the end.
Render LoadSwitchingRender(const std::string& rules) {
  std::string xml = k_switchingFixture;
  // 7 is the length of "%RULES%". An empty `rules` just removes the marker, which leaves three
  // free options and 2 x 2 x 2 = 8 variants.
  xml.replace(xml.find("%RULES%"), 7, rules);
  WriteFixture("switching.xml", xml);
  GetSchemeRenders().clear();
  EXPECT_TRUE(RenderSchemes::OpenSchemeFile("switching.xml"));
  return GetSchemeRenders().at(0);
}

TEST_F(RenderSchemesTest, EnableOptionFollowsRules) {
  // Variants {}, {A}, {B}, {C}, {A,C}, {B,C}: "a" excludes B.
  Render render = LoadSwitchingRender(
      R"(<option_rule condition="a"><inactive name="B"/></option_rule>
         <option_rule condition="B"><inactive name="A"/></option_rule>)");
  // Of the 8 sets of three options the rule "a" drops {A, B} and {A, B, C}. The rule keyed "B"
  // matches no define, as B's define is "b", so it has no part in the building and matters only
  // when options are switched.
  ASSERT_EQ(render.m_variants.size(), 6u);
  render.SetActiveVariant(1);
  ASSERT_EQ(ActiveNames(render), (std::set<std::string>{"A"}));

  // Already enabled: nothing changes.
  render.EnableOption("A", true, true);
  EXPECT_EQ(render.GetActiveVariant(), 1);
  // Direct match.
  render.EnableOption("C", true, true);
  EXPECT_EQ(ActiveNames(render), (std::set<std::string>{"A", "C"}));
  // Leaving C out of {A, C} gives {A}, which was built, so no rule has to be consulted in either
  // direction.
  render.EnableOption("C", false, true);
  EXPECT_EQ(ActiveNames(render), (std::set<std::string>{"A"}));
  // No {A, B}: without rules A stays; with the rule keyed "B" A goes first.
  render.EnableOption("B", true, false);
  EXPECT_EQ(ActiveNames(render), (std::set<std::string>{"A"}));
  // The same request as before with the last argument changed to true: the rule keyed "B" now
  // switches A off, and {B} is a variant that exists.
  render.EnableOption("B", true, true);
  EXPECT_EQ(ActiveNames(render), (std::set<std::string>{"B"}));
  EXPECT_TRUE(render.IsOptionEnabled("B"));
  EXPECT_FALSE(render.IsOptionEnabled("A"));
  // A name no variant holds and no rule names: only the flags refresh.
  render.EnableOption("Z", true, true);
  EXPECT_EQ(ActiveNames(render), (std::set<std::string>{"B"}));
}

// Switching an option off can take others along. From {A, B} without A only {B} would remain,
// which was not built because "b" needs A, so the switch has to end in {}. Whatever the rules do
// on the way, the option asked to be off must not be on at the end.
TEST_F(RenderSchemesTest, DisableWithRuleNeverEndsEnabled) {
  // Variants {}, {C}, {A,B}, {A,B,C}: "a" needs B and "b" needs A. Switching
  // rule "A" deactivates C.
  Render render = LoadSwitchingRender(
      R"(<option_rule condition="a"><active name="B"/></option_rule>
         <option_rule condition="b"><active name="A"/></option_rule>
         <option_rule condition="A"><inactive name="C"/></option_rule>)");
  ASSERT_EQ(render.m_variants.size(), 4u);
  // Index 1 holds {A, B} here, as the next line asserts: the sets listed above are not in the
  // order of their indices.
  render.SetActiveVariant(1);
  ASSERT_EQ(ActiveNames(render), (std::set<std::string>{"A", "B"}));
  render.EnableOption("A", false, true);
  EXPECT_FALSE(render.IsOptionEnabled("A"));
  EXPECT_EQ(ActiveNames(render), (std::set<std::string>{}));
}

// That the call returns at all is the first thing checked, as two rules that switch each other off
// could be followed without end. From {A, B, C} without A the set {B, C} was not built, so B goes
// too and the unrelated C stays.
TEST_F(RenderSchemesTest, CyclicRulesEnd) {
  // Variants {}, {C}, {A,B}, {A,B,C}; the switching rules of A and B
  // deactivate each other.
  Render render = LoadSwitchingRender(
      R"(<option_rule condition="a"><active name="B"/></option_rule>
         <option_rule condition="b"><active name="A"/></option_rule>
         <option_rule condition="A"><inactive name="B"/></option_rule>
         <option_rule condition="B"><inactive name="A"/></option_rule>)");
  render.SetActiveVariant(3);
  ASSERT_EQ(ActiveNames(render), (std::set<std::string>{"A", "B", "C"}));
  render.EnableOption("A", false, true);
  EXPECT_FALSE(render.IsOptionEnabled("A"));
  EXPECT_EQ(ActiveNames(render), (std::set<std::string>{"C"}));
}

// With 8 variants the valid indices are 0 to 7, so 8 is the first one refused, and -1 covers the
// other end. Starting from 5 and not from 0 shows that a refused index keeps the old one and does
// not reset it.
TEST_F(RenderSchemesTest, SetActiveVariantOutOfRangeWarnsAndKeeps) {
  Render render = LoadSwitchingRender("");
  render.SetActiveVariant(5);
  TestSupport::LogCapture log;
  render.SetActiveVariant(8);
  EXPECT_EQ(render.GetActiveVariant(), 5);
  EXPECT_TRUE(log.Has("Attempt to set active variant to 8 ignored; only 8 variants exist for current shader."));
  EXPECT_TRUE(log.Has("File:"));
  render.SetActiveVariant(-1);
  EXPECT_EQ(render.GetActiveVariant(), 5);
}

// Shows how a slider's value becomes the number sent to the shader. With logScale alone it is the
// exponential, so 0 gives 1. With unit as well, the exponential is scaled to 0..1 over the range:
// for -1 in -2..0 that is (0.36788 - 0.13534) / (1 - 0.13534), about 0.26894. Values outside the
// range end at its limits, so 5 in -2..-1 gives 1 and -9 gives 0.
TEST(RenderSliders, ShaderValues) {
  struct Case {
    float value, min, max;
    bool logScale, unit;
    float expected;
  } cases[] = {
      {0.3f, 0, 1, false, false, 0.3f},
      {0.0f, 0, 1, true, false, 1.0f},
      {-2.0f, -2, 0, true, true, 0.0f},
      {0.0f, -2, 0, true, true, 1.0f},
      {-1.0f, -2, 0, true, true, (std::exp(-1.0f) - std::exp(-2.0f)) / (1.0f - std::exp(-2.0f))},
      // A range below 0: the top is 1, not exp(max).
      {-1.0f, -2, -1, true, true, 1.0f},
      {5.0f, -2, -1, true, true, 1.0f},
      {-9.0f, -2, -1, true, true, 0.0f},
      // An empty range gives 0 rather than a division by zero.
      {1.0f, 1, 1, true, true, 0.0f},
  };
  for (const Case& c : cases) {
    Render::FloatUniform slider;
    slider.value = c.value;
    slider.min = c.min;
    slider.max = c.max;
    slider.logScale = c.logScale;
    slider.unit = c.unit;
    EXPECT_NEAR(slider.GetShaderValue(), c.expected, 1e-6f) << c.value << " in " << c.min << ".." << c.max;
  }
  // Vectors are converted per component, each with its own range. The first component, 0 in -1..0,
  // is at the top and gives 1; the second has the empty range 1..1 and gives 0.
  Render::Vec2Uniform pair;
  pair.value = {0.0f, 1.0f};
  pair.min = {-1.0f, 1.0f};
  pair.max = {0.0f, 1.0f};
  pair.logScale = pair.unit = true;
  EXPECT_EQ(pair.GetShaderValue(), glm::vec2(1.0f, 0.0f));
}

// The map is keyed by uniform and not by slider name, so the five sliders give four entries:
// "u_same" belongs to a float and a vec4 slider, and the vec4's text is the one that stays.
// Numbers are rounded to five decimals, 0.123456 becoming "0.12346", and components are separated
// by single spaces.
TEST(RenderSliders, ToMapTexts) {
  Render render("R", "f", "v", "");
  render.m_floatUniforms.push_back({"a", "u_a", 0.5f});
  render.m_floatUniforms.push_back({"b", "u_same", 1.0f});
  render.m_vec2Uniforms.push_back({"c", "u_c", glm::vec2(1.0f, 2.0f)});
  render.m_vec3Uniforms.push_back({"d", "u_d", glm::vec3(-1.0f, 0.123456f, 3.0f)});
  render.m_vec4Uniforms.push_back({"e", "u_same", glm::vec4(1.0f, 2.0f, 3.0f, 4.0f)});
  const std::map<std::string, std::string> expected = {
      {"u_a", "0.50000"},
      {"u_c", "1.00000 2.00000"},
      {"u_d", "-1.00000 0.12346 3.00000"},
      {"u_same", "1.00000 2.00000 3.00000 4.00000"},
  };
  EXPECT_EQ(render.ToMap(), expected);
  EXPECT_EQ(render.m_savedThresholdLow, glm::vec4(-4.0f));
}

// Distinct values per slider, so that a swapped upload shows.
void SetDistinctValues(Render& render) {
  // The counter runs on through all four slider types, so offsets are not repeated: the first
  // component gets its minimum plus 0.15, the next one plus 0.20, and so on. The values are not
  // held to the slider's maximum; ExpectUploaded applies the same conversion as it expects from
  // the upload, so that does not disturb the check.
  float next = 0.1f;
  // One statement per component: the order of evaluation of a
  // constructor's arguments is unspecified.
  auto take = [&next] { return next += 0.05f; };
  for (auto& s : render.m_floatUniforms) s.value = s.min + take();
  for (auto& s : render.m_vec2Uniforms) {
    for (int i = 0; i < 2; ++i) s.value[i] = s.min[i] + take();
  }
  for (auto& s : render.m_vec3Uniforms) {
    for (int i = 0; i < 3; ++i) s.value[i] = s.min[i] + take();
  }
  for (auto& s : render.m_vec4Uniforms) {
    for (int i = 0; i < 4; ++i) s.value[i] = s.min[i] + take();
  }
}

// Reads the values back from the linked program. A uniform that the program does not use has
// location -1, even if the source declares it; for such a slider the active flag must be false and
// there is nothing to read. The expected number comes from GetShaderValue itself, so this checks
// that the right value reached the right uniform, while the conversion is checked by ShaderValues.
template <typename T>
void ExpectUploaded(const std::vector<Render::SliderUniform<T>>& sliders, const VF::Shader& shader) {
  for (const auto& slider : sliders) {
    const GLint location = glGetUniformLocation(shader.GetProgram(), slider.uniform.c_str());
    EXPECT_EQ(slider.active, location != -1) << slider.name;
    if (location == -1) continue;
    // Room for a vec4, the largest slider type: glGetUniformfv writes as many floats as the
    // uniform has components, whatever the caller expected.
    float read[4] = {};
    glGetUniformfv(shader.GetProgram(), location, read);
    const std::vector<float> expected = Components(slider.GetShaderValue());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(read[i], expected[i]) << slider.uniform;
  }
}

TEST_F(RenderSchemesTest, ApplyUploadsShaderValuesOfPresentUniforms) {
  ASSERT_TRUE(RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml"));
  // Created after the file is opened, because it takes its renders from the process-wide list at
  // that point. The renders changed below are its own.
  RenderSchemes schemes;
  for (int r = 0; r < schemes.GetRenderCount(); ++r) {
    Render& render = *schemes.GetRender(r);
    const auto& options = render.GetOptions();
    const bool colour = std::any_of(options.begin(), options.end(),
                                    [](const Render::Option& o) { return o.name == "COLORRGB"; });
    // The slab and slice renders take the per-channel brightness from the
    // slices' own uniform, never from the vec3 slider.
    const bool slab = render.GetName() == "Slab" || render.GetName() == "Slice";
    const bool volume = render.GetName() == "Volume";
    for (bool rgb : {false, true}) {
      for (bool maximum : {false, true}) {
        // The volume render runs through all four combinations, if it has the colour option. The
        // others skip maximum intensity and run with colour off and on, or only with it off when
        // they lack the option.
        if ((rgb && !colour) || (maximum && !volume)) continue;
        SCOPED_TRACE(render.GetName() + (rgb ? " rgb" : "") + (maximum ? " maximum intensity" : ""));
        render.EnableOption("COLORRGB", rgb, true);
        if (volume) render.EnableOption("MAXPROJECTION", maximum, true);
        // Asserted before drawing state is set up: if the switch had not happened, the checks of
        // the active flags further down would judge the wrong variant. An option the render does
        // not have must count as not enabled.
        ASSERT_EQ(render.IsOptionEnabled("COLORRGB"), rgb);
        ASSERT_EQ(render.IsOptionEnabled("MAXPROJECTION"), maximum);
        SetDistinctValues(render);
        schemes.ActivateRender(r, true);
        schemes.ApplyCurrentRender();
        GLint current = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        // ApplyCurrentRender has to leave this render's program bound, since uniforms set with
        // glUniform calls go to whichever program is current.
        ASSERT_EQ(static_cast<GLuint>(current), render.GetShader()->GetProgram());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        ExpectUploaded(render.m_floatUniforms, *render.GetShader());
        ExpectUploaded(render.m_vec2Uniforms, *render.GetShader());
        ExpectUploaded(render.m_vec3Uniforms, *render.GetShader());
        ExpectUploaded(render.m_vec4Uniforms, *render.GetShader());
        // The colour variants read the per-channel brightness within the
        // single one, the others the single one alone: the active flags
        // follow the program.
        EXPECT_EQ(render.GetVec3Uniform("Brightness")->active, rgb && !slab);
        EXPECT_TRUE(render.GetFloatUniform("Brightness")->active);
        // Maximum intensity ignores the compositing sliders.
        if (volume) {
          EXPECT_EQ(render.GetFloatUniform("Opacity")->active, !maximum);
          EXPECT_EQ(render.GetFloatUniform("Step Size")->active, !maximum);
        }
      }
    }
  }
}

// The shipped volume render: maximum intensity and emission exclude each
// other both in the variants built and when options are switched with the
// rules, as the volume menu switches them.
TEST_F(RenderSchemesTest, TheVolumeRenderKeepsMaximumIntensityAndEmissionApart) {
  ASSERT_TRUE(RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml"));
  RenderSchemes schemes;
  Render& volume = *schemes.GetRender(0);
  ASSERT_EQ(volume.GetName(), "Volume");
  std::vector<std::string> names;
  for (const Render::Option& option : volume.GetOptions()) names.push_back(option.name);
  EXPECT_EQ(names, (std::vector<std::string>{"COLORRGB", "MAXPROJECTION", "EMISSION", "IMPROVED_EMISSION_MODEL",
                                             "COLORMAP", "ZMAP", "JITTER"}));
  // The admissible sets of the three mode options are {}, {MAXPROJECTION}, {EMISSION} and
  // {EMISSION, IMPROVED_EMISSION_MODEL}. The other six options are free, which gives 4 x 2^6 = 256
  // variants.
  for (const Render::Variant& variant : volume.m_variants) {
    const std::set<std::string> held = OptionNames(variant);
    const bool maximum = held.count("MAXPROJECTION") != 0;
    EXPECT_FALSE(maximum && (held.count("EMISSION") != 0 || held.count("IMPROVED_EMISSION_MODEL") != 0));
    EXPECT_FALSE(held.count("IMPROVED_EMISSION_MODEL") != 0 && held.count("EMISSION") == 0);
  }
  // 2^9 sets of the seven options and the two global ones; of the eight
  // sets of maximum intensity and the two emissions four are admissible.
  EXPECT_EQ(volume.m_variants.size(), 256u);

  // Each case names a complete option set before and after a single switch, global options such as
  // CUT_PLANE and ROI included. So it checks both that the conflicting options go and that the
  // unrelated ones stay. With emission switched off, for example, the improved model alone is not
  // a variant, and the result is {}.
  const struct {
    const char* label;
    std::set<std::string> start;
    const char* option;
    bool on;
    std::set<std::string> expected;
  } cases[] = {
      {"maximum intensity from compositing", {}, "MAXPROJECTION", true, {"MAXPROJECTION"}},
      {"maximum intensity ends emission", {"EMISSION", "COLORRGB"}, "MAXPROJECTION", true,
       {"MAXPROJECTION", "COLORRGB"}},
      {"maximum intensity ends both emissions", {"EMISSION", "IMPROVED_EMISSION_MODEL", "JITTER"}, "MAXPROJECTION",
       true, {"MAXPROJECTION", "JITTER"}},
      {"emission ends maximum intensity", {"MAXPROJECTION", "ZMAP", "CUT_PLANE"}, "EMISSION", true,
       {"EMISSION", "ZMAP", "CUT_PLANE"}},
      {"improved emission joins emission", {"EMISSION"}, "IMPROVED_EMISSION_MODEL", true,
       {"EMISSION", "IMPROVED_EMISSION_MODEL"}},
      {"average: emission off drops the improved model", {"EMISSION", "IMPROVED_EMISSION_MODEL"}, "EMISSION", false,
       {}},
      {"average: maximum intensity off", {"MAXPROJECTION", "COLORMAP"}, "MAXPROJECTION", false, {"COLORMAP"}},
      {"the colour map keeps the mode", {"MAXPROJECTION"}, "COLORMAP", true, {"MAXPROJECTION", "COLORMAP"}},
      {"the colour map with emission", {"EMISSION", "ROI"}, "COLORMAP", true, {"EMISSION", "ROI", "COLORMAP"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The start is found by its exact set, so the cases do not depend on the order of the
    // variants. -1 remains if no such variant was built, and the assertion stops before it is used
    // as an index.
    int start = -1;
    for (std::size_t i = 0; i < volume.m_variants.size(); ++i)
      if (OptionNames(volume.m_variants[i]) == c.start) start = static_cast<int>(i);
    ASSERT_GE(start, 0);
    // Sets the starting variant directly, without going through the rules, so that only the switch
    // on the next line is under test.
    volume.SetActiveVariant(start);
    volume.EnableOption(c.option, c.on, true);
    EXPECT_EQ(ActiveNames(volume), c.expected);
  }
}

// Variants whose program texts are the same share one program, and only
// those: the colour map option, which changes no line, costs no program,
// and the slab's programs are the slice's. The texts are the generated
// files themselves, read from the archive.
TEST_F(RenderSchemesTest, VariantsOfOneProgramTextShareOneProgram) {
  // Relies on the loader and the oracle listing variants in the same order, which
  // ShippedFileMatchesPythonReaderAndEveryVariantLinks checks: index v on one side is matched with
  // the file name at v on the other.
  ASSERT_TRUE(RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml"));
  const Json::Value oracle = RunOracle(VOXMIRA_SCHEME_XML);
  for (Render& render : GetSchemeRenders())
    for (std::size_t v = 0; v < render.m_variants.size(); ++v) render.BuildProgram(static_cast<int>(v));
  const std::vector<Render>& renders = GetSchemeRenders();
  ASSERT_EQ(renders.size(), oracle["renders"].size());
  // The two maps check both directions. emplace keeps an existing entry, so each later variant is
  // compared with the first one seen: `byText` finds equal texts with different programs, and
  // `textOf` finds one program used for different texts.
  std::map<std::string, const VF::Shader*> byText;
  std::map<const VF::Shader*, std::string> textOf;
  std::map<std::string, std::set<const VF::Shader*>> programsOf;
  for (std::size_t r = 0; r < renders.size(); ++r) {
    const Json::Value& variants = oracle["renders"][static_cast<int>(r)]["variants"];
    ASSERT_EQ(renders[r].m_variants.size(), variants.size());
    for (std::size_t v = 0; v < renders[r].m_variants.size(); ++v) {
      const std::string file = variants[static_cast<int>(v)]["fragment"].asString();
      const VF::FileHandle handle = VF::FileSystem::OpenFile(file, VF::IFile::FILE_READ, VF::Location::Resources);
      ASSERT_TRUE(handle.Valid()) << file;
      const std::string text = handle.ReadAll();
      const VF::Shader* shader = renders[r].m_variants[v].shader.get();
      ASSERT_NE(shader, nullptr);
      EXPECT_TRUE(shader->IsLinked()) << file;
      const auto [known, added] = byText.emplace(text, shader);
      EXPECT_EQ(known->second, shader) << file << " has the text of another program's file";
      const auto [owner, fresh] = textOf.emplace(shader, text);
      EXPECT_EQ(owner->second, text) << file << " shares a program built from another text";
      programsOf[renders[r].GetName()].insert(shader);
    }
  }
  EXPECT_EQ(programsOf["Volume"].size(), 128u) << "256 variants, \"COLORMAP\" changing no program";
  EXPECT_EQ(programsOf["Surface"].size(), 8u) << "16 variants, \"COLORMAP\" changing no program";
  // Checks that each of the slab's programs is also one of the slice's; the slice may have more.
  for (const VF::Shader* shader : programsOf["Slab"]) EXPECT_EQ(programsOf["Slice"].count(shader), 1u);

  // A render still holding its programs hands them to a reload of the same
  // file: nothing is compiled again.
  const Render kept = renders[0];
  GetSchemeRenders().clear();
  TestSupport::LogCapture log;
  ASSERT_TRUE(RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml"));
  for (std::size_t v = 0; v < kept.m_variants.size(); ++v)
    EXPECT_EQ(GetSchemeRenders()[0].BuildProgram(static_cast<int>(v)), kept.m_variants[v].shader.get())
        << "variant " << v;
}

// The generator of the variants' files on fixtures of its own: a body's
// include lines take the included bodies' texts, a file defines only the
// options its text tests, and a broken include stops it with the file and
// the reason.
TEST(RenderVariantGenerator, IncludesBodiesAndDefinesOnlyTestedOptions) {
  // Climbs from the scheme file to the folder three levels above the file name and goes down into
  // the tools from there, so the script is found by its place relative to the shipped scheme.
  const std::filesystem::path script = std::filesystem::path(VOXMIRA_SCHEME_XML).parent_path().parent_path().parent_path() /
                                       "tools" / "renderschemes" / "generate_render_variants.py";
  ASSERT_TRUE(std::filesystem::exists(script)) << script;
  TestSupport::TempDir dir;
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
  };
  // The small bodies cover the cases in turn: a common text placed in front, an include in each
  // branch of a condition, spaces around the parts of an include line, options tested by #ifdef
  // and by defined(), and an included body whose last line has no line end.
  write("common.glsl.in", "// common\n#ifdef A\nint a;\n#endif\n");
  write("pick.fs.in", "#ifdef B\n#include \"one.fs.in\"\n#else\n  #  include   \"two.fs.in\"\n#endif\n");
  write("one.fs.in", "// one\n#if defined(C) && !defined(A)\nint c;\n#endif");
  write("two.fs.in", "// two\n");
  write("scheme.xml", R"(<s><render name="R" fshader="pick" vshader="v">
      <option name="A" defines="A"/><option name="B" defines="B"/><option name="C" defines="C"/>
      <option name="U" defines="UNTESTED"/></render></s>)");
  // Returns the command's exit status and collects its output. Standard error is joined to
  // standard output, because the broken cases below look for the generator's message and for the
  // absence of a Python traceback in one text.
  const auto run = [&](const std::string& scheme, std::string* output) {
    return TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(script.string()) + " " +
                                       TestSupport::ShellQuote((dir / scheme).string()) + " " +
                                       TestSupport::ShellQuote(dir.Path().string()) + " " +
                                       TestSupport::ShellQuote((dir / "out").string()) + " " +
                                       TestSupport::ShellQuote((dir / "stamp").string()) + " 2>&1",
                                   output);
  };
  std::string output;
  ASSERT_EQ(run("scheme.xml", &output), 0) << output;
  // The expected body keeps all preprocessor conditions: only the include lines are replaced. Both
  // included bodies appear whatever options are set, so the files of one shader differ in their
  // #define lines alone. The line end after the included #endif is there although one.fs.in ends
  // without it.
  const std::string body = "// common\n#ifdef A\nint a;\n#endif\n#ifdef B\n// one\n#if defined(C) && !defined(A)\nint "
                           "c;\n#endif\n#else\n// two\n#endif\n";
  EXPECT_EQ(TestSupport::ReadFileBytes(dir / "out" / "pick.fs"), "#version 450\n" + body);
  // The option declared last comes first, in the file name and in the #define lines alike.
  EXPECT_EQ(TestSupport::ReadFileBytes(dir / "out" / "pick-C-B-A.fs"),
            "#version 450\n#define C\n#define B\n#define A\n" + body);
  // The untested option gives files of the same text as its counterparts.
  EXPECT_EQ(TestSupport::ReadFileBytes(dir / "out" / "pick-UNTESTED-C.fs"), "#version 450\n#define C\n" + body);
  // With only the untested option set there is no #define line, and the text equals that of
  // pick.fs.
  EXPECT_EQ(TestSupport::ReadFileBytes(dir / "out" / "pick-UNTESTED.fs"), "#version 450\n" + body);

  const struct {
    const char* label;
    const char* body;
    const char* message;
  } broken[] = {
      {"a missing body", "#include \"gone.fs.in\"\n", "gone.fs.in (included by broken.fs.in): No such file or directory"},
      {"an include cycle", "#include \"broken.fs.in\"\n", "broken.fs.in includes itself through broken.fs.in -> broken.fs.in"},
      {"a path outside the folder", "#include \"../other.fs.in\"\n",
       "broken.fs.in includes \"../other.fs.in\": only bodies \"<name>.fs.in\" of its own folder can be included"},
  };
  write("broken.xml", R"(<s><render name="R" fshader="broken" vshader="v"/></s>)");
  for (const auto& c : broken) {
    SCOPED_TRACE(c.label);
    // Each case overwrites the one body that broken.xml uses, so the scheme file itself is written
    // only once.
    write("broken.fs.in", c.body);
    std::string message;
    EXPECT_NE(run("broken.xml", &message), 0);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(message.find("Traceback"), std::string::npos) << message;
  }
}

// Settings travel in two ways. ActivateRender with another index carries the values and options
// both renders have over to the new one, and what the new one lacks stays with the old. Stepping
// with IncreaseCurrentRender or DecreaseCurrentRender leaves each render with its own settings.
TEST_F(RenderSchemesTest, RenderSwitchingCarriesSettingsOver) {
  ASSERT_TRUE(RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml"));
  ASSERT_EQ(GetSchemeRenders().size(), 4u);
  RenderSchemes schemes;
  EXPECT_EQ(schemes.GetCurrentRenderID(), 0);
  EXPECT_EQ(schemes.GetCurrentPaletteID(), "");
  Render& first = *schemes.GetRender(0);
  Render& second = *schemes.GetRender(1);
  first.GetFloatUniform("Contrast")->value = 2.5f;
  first.GetVec4Uniform("RGBA Window High")->value = glm::vec4(0.5f, 0.25f, 0.125f, 1.0f);
  first.GetFloatUniform("Opacity")->value = -1.25f;
  first.EnableOption("COLORRGB", true, true);
  first.EnableOption("MAXPROJECTION", true, true);
  first.EnableOption("CUT_PLANE", true, true);
  ASSERT_TRUE(first.IsOptionEnabled("CUT_PLANE"));
  ASSERT_TRUE(first.IsOptionEnabled("MAXPROJECTION"));

  schemes.ActivateRender(1, false);
  EXPECT_EQ(schemes.GetCurrentRender(), &second);
  EXPECT_FLOAT_EQ(second.GetFloatUniform("Contrast")->value, 2.5f);
  EXPECT_EQ(second.GetVec4Uniform("RGBA Window High")->value, glm::vec4(0.5f, 0.25f, 0.125f, 1.0f));
  EXPECT_TRUE(second.IsOptionEnabled("COLORRGB"));
  // Only the render's own options are carried; global ones are not.
  EXPECT_FALSE(second.IsOptionEnabled("CUT_PLANE"));
  EXPECT_EQ(second.GetName(), "Surface");
  // A lookup of a slider the render does not have gives null, so callers have to test the pointer
  // before they read through it.
  EXPECT_EQ(second.GetFloatUniform("Opacity"), nullptr);

  // Back to the volume render (the menu's "Surface" unchecked): what the
  // surface lacks, maximum intensity and the opacity, is as it was.
  schemes.ActivateRender(0, false);
  EXPECT_TRUE(first.IsOptionEnabled("MAXPROJECTION"));
  EXPECT_TRUE(first.IsOptionEnabled("COLORRGB"));
  EXPECT_FLOAT_EQ(first.GetFloatUniform("Opacity")->value, -1.25f);
  // This carries the first render's contrast of 2.5 over once more, so the 7 is set only
  // afterwards.
  schemes.ActivateRender(1, false);

  // Stepping re-applies the new render's own settings.
  second.GetFloatUniform("Contrast")->value = 7.0f;
  // The list of four wraps round: from 1 the steps go to 2, 3 and then 0, and the first step back
  // from 0 leads to 3. The first render still has a contrast of 2.5 on arrival, so the 7 set on
  // the second was not carried along.
  for (int next : {2, 3, 0}) {
    schemes.IncreaseCurrentRender();
    EXPECT_EQ(schemes.GetCurrentRenderID(), next);
  }
  EXPECT_FLOAT_EQ(first.GetFloatUniform("Contrast")->value, 2.5f);
  schemes.DecreaseCurrentRender();
  EXPECT_EQ(schemes.GetCurrentRenderID(), 3);
  schemes.DecreaseCurrentRender();
  EXPECT_EQ(schemes.GetCurrentRenderID(), 2);

  // A project's copy does not touch the process-wide list.
  EXPECT_FLOAT_EQ(GetSchemeRenders()[0].GetFloatUniform("Contrast")->value, 1.0f);
}

// SetUp has just emptied the list, so this object has no render at all. The getters give null, the
// calls that apply or step do nothing, and the current index stays 0; stepping must not take a
// remainder by a count of 0.
TEST_F(RenderSchemesTest, EmptyRenderListIsHandled) {
  RenderSchemes schemes;
  EXPECT_EQ(schemes.GetRenderCount(), 0);
  EXPECT_EQ(schemes.GetCurrentRender(), nullptr);
  EXPECT_EQ(schemes.GetSliceRender(), nullptr);
  schemes.ApplyCurrentRender();
  schemes.IncreaseCurrentRender();
  schemes.DecreaseCurrentRender();
  schemes.ActivateRender(0, false);
  EXPECT_EQ(schemes.GetCurrentRenderID(), 0);
}

// A variant's plain samples program that fails to build says which file and
// render it was, its compiler's listing on standard output, and leaves the
// variant's own program to draw; it is not tried again.
TEST_F(RenderSchemesTest, PlainProgramThatFailsToBuildIsNamedAndTheVariantsOwnStays) {
  // WriteFixture creates no folders, so these have to exist before the shader files are written.
  std::filesystem::create_directories(FixtureDir() / "shaders" / "DVR");
  WriteFixture("shaders/DVR/plainprobe.vs", "#version 330\nin vec3 a;\nvoid main() { gl_Position = vec4(a, 1.0); }\n");
  WriteFixture("shaders/DVR/plainprobe.fs", "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n");
  // The plain samples program is looked up under the fragment shader's name with ".plain.fs". This
  // one refers to a name it never declares, so it cannot compile, while the two files above make a
  // valid program for the variant itself.
  WriteFixture("shaders/DVR/plainprobe.plain.fs",
               "#version 330\nout vec4 c;\nvoid main() { c = vec4(undeclaredName); }\n");
  Render render("Probe", "plainprobe", "plainprobe", "");
  // With no options of its own and no global ones passed in, the render gets exactly one variant,
  // the empty set, whose files carry no option names.
  render.Reload({});
  ASSERT_EQ(render.m_variants.size(), 1u);
  ASSERT_NE(render.BuildProgram(0), nullptr);
  ASSERT_TRUE(render.m_variants[0].shader->IsLinked());

  TestSupport::LogCapture log;
  TestSupport::StdoutCapture out;
  EXPECT_EQ(render.GetPlainShader(), nullptr);
  // Only what was printed up to here is kept, before the second capture starts and while the first
  // is still in place.
  const std::string printed = out.Text();
  EXPECT_NE(printed.find("ERROR !"), std::string::npos) << printed;
  EXPECT_NE(printed.find("undeclaredName"), std::string::npos) << printed;
  EXPECT_TRUE(log.Has("W: The plain samples program plainprobe.plain.fs of render Probe did not build; the variant's "
                      "own program draws every brick"))
      << log.Text();

  // A second request gives null again and prints nothing, which shows that the failed build is
  // remembered: another attempt would print the compiler's listing again.
  TestSupport::StdoutCapture again;
  EXPECT_EQ(render.GetPlainShader(), nullptr);
  EXPECT_EQ(again.Text(), "");
}

// Values are matched by uniform: "other name" receives the value of "x" because both use u_x, and
// the shared name "y" plays no part. The texts are in a general number form, "1e-05" and "2 0.5",
// and not in ToMap's five fixed decimals, so small values keep their digits. A text with the wrong
// number of components leaves the slider as it was.
TEST(RenderSliders, SerializeCarriesValuesByUniform) {
  Render from("A", "f", "v", "");
  from.m_floatUniforms.push_back({"x", "u_x", 0.00001f});
  from.m_vec2Uniforms.push_back({"y", "u_y", glm::vec2(2.0f, 0.5f)});
  Render to("B", "f", "v", "");
  to.m_floatUniforms.push_back({"other name", "u_x", 7.0f});
  to.m_vec3Uniforms.push_back({"y", "u_y", glm::vec3(1.0f)});
  const Json::Value sliders = from.Serialize();
  EXPECT_EQ(sliders["u_x"].asString(), "1e-05");
  EXPECT_EQ(sliders["u_y"].asString(), "2 0.5");
  to.Deserialize(sliders);
  EXPECT_FLOAT_EQ(to.m_floatUniforms[0].value, 0.00001f);
  // Two numbers do not fit a vec3 slider.
  EXPECT_EQ(to.m_vec3Uniforms[0].value, glm::vec3(1.0f));
}

}  // namespace
