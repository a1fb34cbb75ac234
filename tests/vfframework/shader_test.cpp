// Programs built from the mounted data.vf on a real context: injected
// defines reaching the pixel, the text compiled, the cache, diagnostics and
// the uniform table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <GL/glew.h>

#include "shadertestsupport.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/stdoutcapture.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

using ShaderTestSupport::DrainGlErrors;
using ShaderTestSupport::RenderTarget;
using ShaderTestSupport::SourceResource;

// Builds real OpenGL programs through the ShaderManager singleton and checks what the driver
// received, what was printed or logged, and what the shader object recorded. Requests are cached
// under a key made of file names and defines text, failures included, so the tests compare
// pointers to tell a cached program from a new one. Compiler messages go to standard output and
// link messages to the log, so captures must be in place before the request. Use relies on a
// static record of the current program, which tests reset whenever they change the binding
// directly.
class ShaderTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, ahead of the mounting and the reset that the tests build on.
    TestSupport::GlTest::SetUp();
    ShaderTestSupport::MountDataVf();
    // The record is static and outlives a test; a stale entry could make the first Use skip its
    // switch.
    VF::Shader::ResetCurrentProgram();
  }
  ShaderManager& Manager() { return ShaderManager::GetInstance(); }
};

bool Linked(const VF::Shader* shader) {
  // Starts as false, so a query that OpenGL refuses counts as not linked.
  GLint status = GL_FALSE;
  glGetProgramiv(shader->GetProgram(), GL_LINK_STATUS, &status);
  return status == GL_TRUE;
}

// The source that OpenGL holds for the program's stage of `stageType`.
std::string StageSource(const VF::Shader* shader, GLenum stageType) {
  // Four slots are enough: the largest program here has a vertex, a fragment and a geometry stage.
  GLuint stages[4] = {};
  GLsizei count = 0;
  glGetAttachedShaders(shader->GetProgram(), 4, &count, stages);
  for (GLsizei i = 0; i < count; ++i) {
    GLint type = 0;
    glGetShaderiv(stages[i], GL_SHADER_TYPE, &type);
    if (static_cast<GLenum>(type) != stageType) continue;
    GLint length = 0;
    glGetShaderiv(stages[i], GL_SHADER_SOURCE_LENGTH, &length);
    std::string text(static_cast<std::size_t>(length), '\0');
    glGetShaderSource(stages[i], length, nullptr, text.data());
    // The reported length includes the terminating zero, which has to go before the text is
    // compared with a file's content.
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    return text;
  }
  return "(no such stage)";
}

GLsizei AttachedStages(const VF::Shader* shader) {
  GLuint stages[4] = {};
  GLsizei count = 0;
  glGetAttachedShaders(shader->GetProgram(), 4, &count, stages);
  return count;
}

// The arguments begin with the defines, but the key ends with them. They are put in unchanged,
// semicolons included, as in D:A;B=2.
TEST(ShaderKeys, NameTheFilesAndTheDefines) {
  EXPECT_EQ(ShaderManager::MakeKey("", "FxaaFilter.fs", "FxaaFilter.vs", ""), "FS:FxaaFilter.fs;VS:FxaaFilter.vs;GS:;D:");
  EXPECT_EQ(ShaderManager::MakeComputeKey("", "Count.cs"), "CS:Count.cs;D:");
  EXPECT_EQ(ShaderManager::MakeKey("A;B=2", "f", "v", "g"), "FS:f;VS:v;GS:g;D:A;B=2");
  EXPECT_EQ(ShaderManager::MakeComputeKey("X", "DVR/c.cs"), "CS:DVR/c.cs;D:X");
}

TEST_F(ShaderTest, DefinesReachThePixelByTheirGrammar) {
  RenderTarget target;
  ASSERT_TRUE(target.Complete());
  // Green is the number that the compiler gives the line writing the colour
  // (line 15 of probe.fs). The directive "#line N" after N define lines names
  // the body's first line (line 2 of the file) N, as GLSL 3.30 numbers the
  // line after a #line: the file's numbers come back with two defines.
  const struct {
    // The expected colours show which defines arrived: red carries the value of PROBE_RED, and
    // blue is 255 when PROBE_FLAG is set.
    const char* defines;
    std::uint8_t red, green, blue;
  } cases[] = {
      {"", 0, 15, 0},
      {"PROBE_RED=200", 200, 14, 0},
      {"PROBE_FLAG; PROBE_RED = 77", 77, 15, 255},
      {"PROBE_FLAG1;PROBE_RED=200", 0, 14, 255},  // the digit ends the list
      {"PROBE_FLAG;1PROBE_RED=200", 0, 15, 0},    // the whole list is rejected
      {"PROBE_RED=", 0, 15, 0},                   // "#define PROBE_RED" alone: no colour, compile fails
  };
  // Collected for the uniqueness check after the loop, the failed program's handle included.
  std::vector<GLuint> programs;
  for (const auto& c : cases) {
    // Compilation happens inside the request, so the capture has to start before it.
    TestSupport::StdoutCapture out;
    VF::Shader* shader = Manager().GetShaderWithDefines(c.defines, "tests/probe.fs", "tests/probe.vs", "");
    const std::string printed = out.Text();
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->GetName(), ShaderManager::MakeKey(c.defines, "tests/probe.fs", "tests/probe.vs", ""));
    programs.push_back(shader->GetProgram());
    // This program cannot be drawn with. Its pending OpenGL errors are drained so that they are
    // not blamed on the next case.
    if (std::string(c.defines) == "PROBE_RED=") {
      EXPECT_NE(printed.find("ERROR !"), std::string::npos) << printed;
      DrainGlErrors();
      continue;
    }
    EXPECT_EQ(printed, "") << c.defines;
    ASSERT_TRUE(Linked(shader)) << c.defines;
    shader->Use();
    const std::vector<std::uint8_t> pixel = target.DrawAndRead();
    EXPECT_EQ(pixel[0], c.red) << c.defines;
    EXPECT_EQ(pixel[1], c.green) << c.defines;
    EXPECT_EQ(pixel[2], c.blue) << c.defines;
  }
  std::sort(programs.begin(), programs.end());
  // Sorting comes first because std::unique finds only neighbouring duplicates. The rejected list
  // gives the same pixel as no defines at all, yet still has a program of its own, since the key
  // holds the raw text.
  EXPECT_EQ(std::unique(programs.begin(), programs.end()), programs.end()) << "each defines text is its own program";
}

TEST_F(ShaderTest, DefinesFollowTheVersionLineAndLeadingCommentsStay) {
  // The blank after the semicolon must not reach the compiled text, where the second directive
  // reads "#define B 1".
  VF::Shader* shader = Manager().GetShaderWithDefines("A; B=1", "tests/commented.fs", "tests/probe.vs", "");
  ASSERT_TRUE(Linked(shader));
  const std::string file = SourceResource("shaders/tests/commented.fs");
  const std::string versionLine = "#version 330 core\n";
  const std::size_t afterVersion = file.find(versionLine) + versionLine.size();
  // Has to pass before the text is sliced: without a version line, npos plus the length 18 would
  // wrap round to 17 and cut at a meaningless place.
  ASSERT_NE(file.find(versionLine), std::string::npos);
  EXPECT_EQ(StageSource(shader, GL_FRAGMENT_SHADER),
            file.substr(0, afterVersion) + "#define A\n#define B 1\n#line 2\n" + file.substr(afterVersion));
  const std::string vertexFile = SourceResource("shaders/tests/probe.vs");
  // The same defines go into the vertex stage. The substr drops the file's own first line, which
  // the expected text already spells out.
  EXPECT_EQ(StageSource(shader, GL_VERTEX_SHADER),
            "#version 330\n#define A\n#define B 1\n#line 2\n" + vertexFile.substr(vertexFile.find('\n') + 1));
}

TEST_F(ShaderTest, RequestsAreCachedByFilesAndDefines) {
  TestSupport::StdoutCapture out;
  VF::Shader* first = Manager().GetShaderWithDefines("PROBE_RED=1;PROBE_FLAG", "tests/probe.fs", "tests/probe.vs", "");
  VF::Shader* again = Manager().GetShaderWithDefines("PROBE_RED=1;PROBE_FLAG", "tests/probe.fs", "tests/probe.vs", "");
  // The same defines in another order make another key, so this is a separate program even though
  // its meaning is the same.
  VF::Shader* swapped = Manager().GetShaderWithDefines("PROBE_FLAG;PROBE_RED=1", "tests/probe.fs", "tests/probe.vs", "");
  VF::Shader* plain = Manager().GetShader("tests/probe.fs", "tests/probe.vs", "");
  VF::Shader* plainWithDefines = Manager().GetShaderWithDefines("", "tests/probe.fs", "tests/probe.vs", "");
  EXPECT_EQ(first, again);
  EXPECT_EQ(first->GetProgram(), again->GetProgram());
  EXPECT_NE(first, swapped);
  EXPECT_NE(first->GetProgram(), swapped->GetProgram());
  // An empty defines text and a request without defines share one key and thus one shader.
  EXPECT_EQ(plain, plainWithDefines);
  EXPECT_NE(plain, first);
  EXPECT_EQ(out.Text(), "");
}

// The listing of a failed stage numbers the compiled text from -N, so that
// with a one-line version directive the body keeps its file's numbers; the
// driver's log names the same line.
TEST_F(ShaderTest, BrokenStagePrintsItsNumberedListingOnStandardOutput) {
  TestSupport::LogCapture log;
  TestSupport::StdoutCapture out;
  VF::Shader* broken = Manager().GetShaderWithDefines("A; B=2", "tests/broken.fs", "tests/probe.vs", "");
  const std::string printed = out.Text();
  DrainGlErrors();
  // Two defines and the #line directive add three lines after the version line. Numbering
  // therefore starts at -2, and the body's first line gets 2, its number in the file.
  const std::string listing =
      "\n  <----------------- ERROR ! ----------------->\n"
      " -2:\t#version 330\n"
      " -1:\t#define A\n"
      "  0:\t#define B 2\n"
      "  1:\t#line 2\n"
      "  2:\t// Fails on purpose: line 5 uses a name nobody declared.\n"
      "  3:\tout vec4 fragColor;\n"
      "  4:\tvoid main() {\n"
      "  5:\t    fragColor = vec4(undeclaredName);\n"
      "  6:\t}\n"
      "Compilation log:\n";
  // The beginning and the end are compared exactly; the log between them is the driver's own
  // wording and is searched for the line number alone.
  EXPECT_EQ(printed.substr(0, listing.size()), listing) << printed;
  EXPECT_NE(printed.find("0:5("), std::string::npos) << "the driver's log names line 5: " << printed;
  const std::string closing = "\n  <------------------------------------------->\n";
  ASSERT_GE(printed.size(), closing.size());
  EXPECT_EQ(printed.substr(printed.size() - closing.size()), closing);
  EXPECT_EQ(printed.find("Warning !"), std::string::npos);
  // A compile failure is not a log matter; only the program's link is.
  EXPECT_EQ(log.Text().find("undeclaredName"), std::string::npos) << log.Text();
  // Whether a program with a broken stage links is left to the driver; the log must agree with the
  // actual status.
  EXPECT_EQ(log.Count("Error linking program"), Linked(broken) ? 0u : 1u) << log.Text();

  // Failed programs stay cached: nothing is compiled or printed again.
  TestSupport::StdoutCapture second;
  EXPECT_EQ(Manager().GetShaderWithDefines("A; B=2", "tests/broken.fs", "tests/probe.vs", ""), broken);
  EXPECT_EQ(second.Text(), "");
  // A failed program still answers queries, with the location -1 that stands for an unknown
  // uniform.
  EXPECT_EQ(broken->GetUniform("fragColor").location, -1);
}

TEST_F(ShaderTest, ListingWithoutDefinesStartsAtOne) {
  TestSupport::StdoutCapture out;
  // The empty defines text makes a key of its own, so this request compiles and prints even when
  // the one with "A; B=2" is already cached.
  Manager().GetShader("tests/broken.fs", "tests/probe.vs", "");
  const std::string printed = out.Text();
  DrainGlErrors();
  EXPECT_NE(printed.find("\n  <----------------- ERROR ! ----------------->\n  1:\t#version 330\n"
                         "  2:\t// Fails on purpose"),
            std::string::npos)
      << printed;
  // Without defines nothing is inserted, so the listing's numbers are already those of the file.
  EXPECT_EQ(printed.find("#line"), std::string::npos);
}

TEST_F(ShaderTest, LinkFailureIsLoggedAsWarningAndStaysCached) {
  TestSupport::LogCapture log;
  TestSupport::StdoutCapture out;
  VF::Shader* shader = Manager().GetShader("tests/unlinked.fs", "tests/probe.vs", "");
  // Asking an unlinked program for its inputs is refused by OpenGL.
  DrainGlErrors();
  // Each stage compiles by itself, so standard output stays empty and the failure shows in the log
  // alone.
  EXPECT_EQ(out.Text(), "") << "both stages compile";
  EXPECT_FALSE(Linked(shader));
  EXPECT_EQ(log.Count("W: Error linking program:\n"), 1u) << log.Text();
  EXPECT_NE(log.Text().find("neverDefined"), std::string::npos) << log.Text();
  EXPECT_NE(log.Text().find("File:"), std::string::npos) << log.Text();
  EXPECT_NE(log.Text().find("vfshader.cpp\nline:"), std::string::npos) << log.Text();
  // Without a link there are no locations to ask for, so the records keep location -1 and size 0.
  EXPECT_EQ(shader->m_aPos.location, -1);
  EXPECT_EQ(shader->GetUniform("fragColor").size, 0);

  // Cleared so that an empty log after the second request proves that no new link was tried.
  log.Clear();
  EXPECT_EQ(Manager().GetShader("tests/unlinked.fs", "tests/probe.vs", ""), shader);
  EXPECT_EQ(log.Text(), "");
}

TEST_F(ShaderTest, StageFileThatCannotBeOpenedFailsCleanly) {
  TestSupport::StdoutCapture out;
  VF::Shader* noFragment = Manager().GetShader("tests/missing.fs", "tests/probe.vs", "");
  VF::Shader* noVertex = Manager().GetShader("tests/probe.fs", "tests/missing.vs", "");
  VF::Shader* noCompute = Manager().GetComputeShader("tests/missing.cs");
  const std::string printed = out.Text();
  DrainGlErrors();
  // The manager returns an object even when a stage file is missing, so callers see the failure in
  // its program and not in a null pointer.
  ASSERT_NE(noFragment, nullptr);
  ASSERT_NE(noVertex, nullptr);
  ASSERT_NE(noCompute, nullptr);
  for (const char* path : {"shaders/tests/missing.fs", "shaders/tests/missing.vs", "shaders/tests/missing.cs"}) {
    EXPECT_NE(printed.find(path), std::string::npos) << path << " in " << printed;
  }
  EXPECT_NE(printed.find("ERROR !"), std::string::npos);
  // The compute program loses its sole stage. The other two keep the one stage that could be read.
  EXPECT_EQ(AttachedStages(noCompute), 0);
  EXPECT_EQ(AttachedStages(noFragment), 1);
  EXPECT_EQ(AttachedStages(noVertex), 1);
  // Cached like any failure.
  TestSupport::StdoutCapture again;
  EXPECT_EQ(Manager().GetShader("tests/missing.fs", "tests/probe.vs", ""), noFragment);
  EXPECT_EQ(again.Text(), "");
}

TEST_F(ShaderTest, GeometryStageOnlyWhenItsFileExists) {
  TestSupport::StdoutCapture out;
  VF::Shader* missing = Manager().GetShader("tests/probe.fs", "tests/probe.vs", "tests/missing.gs");
  EXPECT_EQ(out.Text(), "") << "a missing geometry file is silent";
  EXPECT_TRUE(Linked(missing));
  EXPECT_EQ(AttachedStages(missing), 2);
  // The key contains the geometry name even when that file does not exist, so this is not the
  // shader requested without one.
  EXPECT_NE(missing, Manager().GetShader("tests/probe.fs", "tests/probe.vs", ""));

  VF::Shader* withGeometry = Manager().GetShader("tests/probe.fs", "tests/probe.vs", "tests/passthrough.gs");
  ASSERT_TRUE(Linked(withGeometry));
  EXPECT_EQ(AttachedStages(withGeometry), 3);
  RenderTarget target;
  withGeometry->Use();
  // Green is 15 as for the probe program without defines, so the extra stage leaves the drawn
  // result as it was.
  EXPECT_EQ(target.DrawAndRead()[1], 15);
}

TEST_F(ShaderTest, UniformNamesAreRecordedCutAt98Characters) {
  VF::Shader* shader = Manager().GetShader("tests/longname.fs", "tests/probe.vs", "");
  ASSERT_TRUE(Linked(shader));
  std::string longName = "u_";
  // Adds 118 characters to "u_", 120 in all, well past the cut. The assertion below makes sure
  // that the file really uses this name.
  for (int i = 0; i < 118; ++i) longName += "abcdefghij"[i % 10];
  ASSERT_NE(SourceResource("shaders/tests/longname.fs").find(longName), std::string::npos);
  // The cut record keeps the size and type the driver reported, but its location is -1, because no
  // uniform bears the shortened name.
  const VF::ShaderUniform cut = shader->GetUniform(longName.substr(0, 98));
  EXPECT_EQ(cut.size, 1);
  EXPECT_EQ(cut.type, GL_FLOAT);
  EXPECT_EQ(cut.location, -1) << "the cut name is not the uniform's";
  // One character more than the cut finds no record, and neither does the full name.
  EXPECT_EQ(shader->GetUniform(longName.substr(0, 99)).size, 0);
  EXPECT_EQ(shader->GetUniform(longName).size, 0);
  EXPECT_NE(shader->GetUniform("u_short").location, -1);
}

TEST_F(ShaderTest, StandardRecordsHoldTheLinkersLocations) {
  VF::Shader* shader = Manager().GetShader("tests/commented.fs", "tests/probe.vs", "");
  ASSERT_TRUE(Linked(shader));
  EXPECT_EQ(shader->m_aPos.location, glGetAttribLocation(shader->GetProgram(), "a_pos"));
  EXPECT_NE(shader->m_aPos.location, -1);
  // Inputs that the program does not have keep location -1 and size 0, which lets drawing code
  // test for them.
  for (const VF::ShaderUniform* absent : {&shader->m_aNormal, &shader->m_aColor, &shader->m_aTangent,
                                          &shader->m_aBinormal, &shader->m_aAlpha, &shader->m_aUv, &shader->m_aUv2,
                                          &shader->m_aWeight, &shader->m_uW, &shader->m_uWVP, &shader->m_uTexture,
                                          &shader->m_uRadius}) {
    EXPECT_EQ(absent->location, -1);
    EXPECT_EQ(absent->size, 0);
  }
  EXPECT_EQ(shader->m_uColor.location, glGetUniformLocation(shader->GetProgram(), "u_color"));
  EXPECT_NE(shader->m_uColor.location, -1);
  // The record stores the type as a signed 32-bit number, hence the cast of the OpenGL constant.
  EXPECT_EQ(shader->m_uColor.type, static_cast<std::int32_t>(GL_FLOAT_VEC4));
  EXPECT_EQ(shader->m_uColor.size, 1);
  EXPECT_EQ(shader->GetUniform("u_nothing").location, -1);
  EXPECT_EQ(shader->GetUniform("u_nothing").size, 0);
}

TEST_F(ShaderTest, UniformsAreWalkedInNameOrder) {
  VF::Shader* shader = Manager().GetShader("tests/params.fs", "tests/probe.vs", "");
  ASSERT_TRUE(Linked(shader));
  std::vector<std::string> names;
  // Puts the walk back to the start; NextUniform then hands out one record per call and sets the
  // name through its argument.
  shader->FirstUniform();
  const char* name = nullptr;
  while (const VF::ShaderUniform* record = shader->NextUniform(name)) {
    names.push_back(name);
    EXPECT_EQ(record->location, glGetUniformLocation(shader->GetProgram(), name)) << name;
  }
  // Names are ordered by character code, so u_v2 and u_v4 come before u_vol. The array appears
  // once, under the name of its first element, and its size of 3 is checked below.
  const std::vector<std::string> expected = {"u_a",  "u_arr[0]", "u_b",  "u_cube", "u_i",  "u_iv",
                                             "u_m3", "u_m4",     "u_tex", "u_v2",  "u_v4", "u_vol"};
  EXPECT_EQ(names, expected);
  const char* untouched = "unchanged";
  name = untouched;
  // Past the end the call returns null again and leaves the caller's name pointer as it was.
  EXPECT_EQ(shader->NextUniform(name), nullptr);
  EXPECT_EQ(name, untouched);
  EXPECT_EQ(shader->GetUniform("u_arr[0]").size, 3);
  EXPECT_EQ(shader->GetUniform("u_cube").type, static_cast<std::int32_t>(GL_SAMPLER_CUBE));
}

TEST_F(ShaderTest, UseSwitchesOnlyWhenAnotherProgramIsCurrent) {
  VF::Shader* a = Manager().GetShader("tests/probe.fs", "tests/probe.vs", "");
  VF::Shader* b = Manager().GetShader("tests/commented.fs", "tests/probe.vs", "");
  // Asks OpenGL itself, so that the real binding can be compared with what the static record
  // claims.
  auto current = [] {
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    return static_cast<GLuint>(program);
  };
  a->Use();
  EXPECT_EQ(current(), a->GetProgram());
  glUseProgram(0);  // behind the record's back
  a->Use();
  EXPECT_EQ(current(), 0u) << "the record says a is current: no switch";
  b->Use();
  EXPECT_EQ(current(), b->GetProgram());
  glUseProgram(0);
  // Program b is still on record although nothing is bound; without this reset the next Use would
  // do nothing.
  VF::Shader::ResetCurrentProgram();
  b->Use();
  EXPECT_EQ(current(), b->GetProgram()) << "after a reset the first Use always switches";
  // Leaves no program bound and the record empty, so that the two agree for whatever runs next.
  glUseProgram(0);
  VF::Shader::ResetCurrentProgram();
}

TEST_F(ShaderTest, ComputeProgramTakesDefinesAndHasNoAttributes) {
  VF::Shader* shader = Manager().GetComputeShaderWithDefines("FILL_ADD=5", "tests/fill.cs");
  EXPECT_EQ(shader->GetName(), "CS:tests/fill.cs;D:FILL_ADD=5");
  EXPECT_EQ(Manager().GetComputeShaderWithDefines("FILL_ADD=5", "tests/fill.cs"), shader);
  // Defines are part of the compute key too, so the plain request gives a different shader.
  EXPECT_NE(Manager().GetComputeShader("tests/fill.cs"), shader);
  ASSERT_TRUE(Linked(shader));
  EXPECT_EQ(shader->m_aPos.location, -1);
  const VF::ShaderUniform base = shader->GetUniform("u_base");
  ASSERT_NE(base.location, -1);

  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
  const std::vector<GLint> zeros(4, 0);
  // Sixteen bytes hold four 32-bit integers, all zero before the dispatch.
  glBufferData(GL_SHADER_STORAGE_BUFFER, 16, zeros.data(), GL_DYNAMIC_READ);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
  shader->Use();
  // glUniform1i acts on the current program, so Use has to come first.
  glUniform1i(base.location, 100);
  glDispatchCompute(1, 1, 1);
  // Shader writes to the buffer are not sure to be visible to glGetBufferSubData without this
  // barrier.
  glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
  std::vector<GLint> values(4, -1);
  glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, 16, values.data());
  // Each element is the base 100 plus FILL_ADD 5 plus its index: 105 for the first, 108 for the
  // last. The -1 the vector starts with would reveal a read-back that did nothing.
  EXPECT_EQ(values, (std::vector<GLint>{105, 106, 107, 108}));
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
  glDeleteBuffers(1, &buffer);
  // Unbinding directly bypasses the record, so the reset has to follow.
  glUseProgram(0);
  VF::Shader::ResetCurrentProgram();
}

}  // namespace
