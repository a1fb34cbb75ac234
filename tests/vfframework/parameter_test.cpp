// Typed parameter values in word arrays: setters, defaults read from
// material elements, and the words each type takes. No OpenGL needed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <glm/gtc/type_ptr.hpp>
#include <pugixml.hpp>

#include "platform/messagebox.h"
#include "vfframework/vfmaterials/vfparameter.h"

namespace {

using VF::Parameter;
using VF::Shader;

// Arrays start out filled with this pattern, so a test can tell a word that was written, even with
// zero, from one that was left alone. It works only while no value under test has these same bits.
constexpr std::uint32_t k_sentinel = 0xA5A5A5A5u;

// Builds a parameter from a hand-filled record, so no shader has to be linked. The offset counts
// 32-bit words, not bytes. Location 7 and size 1 are fixed here and read back in the offset test.
Parameter Make(std::int32_t type, std::uint32_t offset, bool global = false) {
  VF::ShaderUniform record;
  record.location = 7;
  record.type = type;
  record.size = 1;
  return Parameter(record, offset, global);
}

// Copies the bits instead of casting, since a cast would convert the number: the word 0x3F800000
// must come back as 1.0f, not as 1065353216.0f. The index is not checked, so callers stay inside
// the array.
float FloatAt(const std::vector<std::uint32_t>& words, std::size_t i) {
  float value = 0;
  std::memcpy(&value, &words[i], sizeof(value));
  return value;
}

// Integers and sampler units are stored as their own bits, so the cast brings the sign back: the
// word 0xFFFFFFF4 reads as -12.
std::int32_t IntAt(const std::vector<std::uint32_t>& words, std::size_t i) {
  return static_cast<std::int32_t>(words[i]);
}

// Answers assertion boxes with "Continue" and counts them.
class ParameterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler captures this fixture, so it must not outlive the test. The handler it replaces
    // is kept for TearDown.
    m_saved = Platform::SetMessageBoxHandler([this](const Platform::MessageBoxRequest& request) {
      m_boxes.push_back(request.text);
      return Platform::k_answerCancel;
    });
  }
  // Puts the earlier handler back before the fixture is destroyed; otherwise a later assertion box
  // would write into a dead m_boxes.
  void TearDown() override { Platform::SetMessageBoxHandler(m_saved); }

  // Reads one parameter element into a sentinel-filled array.
  std::vector<std::uint32_t> ReadElement(const Parameter& parameter, const char* xml, std::size_t words = 24) {
    pugi::xml_document document;
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and do not compile
    // in a function that returns one.
    EXPECT_TRUE(document.load_string(xml)) << xml;
    // The default of 24 words leaves room behind the parameter: a mat4 at word 4 would end at word
    // 19, so an overrun still lands in sentinels the test can inspect.
    std::vector<std::uint32_t> values(words, k_sentinel);
    parameter.ReadXML(document.first_child(), values);
    return values;
  }

  // Texts of the boxes raised so far, in order. GoogleTest builds a new fixture for each test, so
  // the list starts empty.
  std::vector<std::string> m_boxes;

 private:
  Platform::MessageBoxHandler m_saved;
};

// A type with a count of 0 owns no storage at all. The overrun test below relies on that for
// 0x8B60 and 0x8B56.
TEST_F(ParameterTest, WordsPerTypeFollowTheSizeTable) {
  const struct {
    std::int32_t type;
    std::uint32_t words;
  } cases[] = {
      {Shader::VF_INT, 1},        {Shader::VF_FLOAT, 1},       {Shader::VF_SAMPLER_2D, 1},
      {Shader::VF_SAMPLER_3D, 1}, {Shader::VF_FLOAT_VEC2, 2},  {0x8B53, 2},
      {Shader::VF_FLOAT_VEC3, 3}, {0x8B54, 3},                 {Shader::VF_FLOAT_VEC4, 4},
      {0x8B55, 4},                {Shader::VF_FLOAT_MAT3, 9},  {Shader::VF_FLOAT_MAT4, 16},
      {0x8B60, 0} /* samplerCube */, {0x8B56, 0} /* bool */, {0x8B5A, 0} /* mat2 */, {0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Parameter::WordCount(c.type), c.words) << std::hex << c.type;
}

// The flag shares a word with the index: 3 with bit 31 set is 0x80000003. Code that indexes an
// array has to use GetWordIndex, which gives 3 for both parameters.
TEST_F(ParameterTest, OffsetCarriesTheGlobalFlagInBit31) {
  const Parameter local = Make(Shader::VF_FLOAT, 3);
  EXPECT_EQ(local.GetOffset(), 3u);
  EXPECT_FALSE(local.IsGlobal());
  const Parameter global = Make(Shader::VF_FLOAT, 3, true);
  EXPECT_EQ(global.GetOffset(), 0x80000003u);
  EXPECT_TRUE(global.IsGlobal());
  EXPECT_EQ(global.GetWordIndex(), 3u);
  EXPECT_EQ(global.GetLocation(), 7);
  EXPECT_EQ(global.GetSize(), 1);
}

TEST_F(ParameterTest, SettersWriteTheirWordsAtTheWordIndexOnly) {
  // Layout: sampler at word 0, float at 1, vec2 at 2-3, vec3 at 4-6, vec4 at 7-10, mat4 at 12-27,
  // mat3 at 28-36. Word 11 and words 37-39 are left free to catch stray writes.
  std::vector<std::uint32_t> values(40, k_sentinel);
  Make(Shader::VF_SAMPLER_2D, 0).SetInt(values, 5);
  Make(Shader::VF_FLOAT, 1).SetFloat(values, 0.25f);
  Make(Shader::VF_FLOAT_VEC2, 2).SetVec2(values, glm::vec2(1, 2));
  Make(Shader::VF_FLOAT_VEC3, 4).SetVec3(values, glm::vec3(3, 4, 5));
  // Global flag set: the caller passes the global array, the index is the
  // same.
  Make(Shader::VF_FLOAT_VEC4, 7, true).SetVec4(values, glm::vec4(6, 7, 8, 9));
  glm::mat4 matrix(0.0f);
  // glm indexes by column first, so i = 6 sets column 1, row 2 to 106. Each element thus holds 100
  // plus its position in memory.
  for (int i = 0; i < 16; ++i) matrix[i / 4][i % 4] = 100.0f + static_cast<float>(i);
  Make(Shader::VF_FLOAT_MAT4, 12).SetMat4(values, matrix);
  Make(Shader::VF_FLOAT_MAT3, 28).SetMat3(values, glm::mat3(matrix));
  EXPECT_EQ(IntAt(values, 0), 5);
  EXPECT_EQ(FloatAt(values, 1), 0.25f);
  // The vec2 and the vec3 lie next to each other, so their components read as one run from 1 to 5.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(FloatAt(values, 2 + i), static_cast<float>(i + 1));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(FloatAt(values, 7 + i), static_cast<float>(i + 6));
  EXPECT_EQ(values[11], k_sentinel);
  // Column after column, as the engine's matrices lie in memory.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(FloatAt(values, 12 + i), 100.0f + static_cast<float>(i));
  // The mat3 keeps the first three rows of the first three columns, which is why 103 and 107 are
  // skipped. The nine floats are packed with no padding after each column.
  const float mat3Expected[9] = {100, 101, 102, 104, 105, 106, 108, 109, 110};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(FloatAt(values, 28 + i), mat3Expected[i]);
  for (std::size_t i = 37; i < values.size(); ++i) EXPECT_EQ(values[i], k_sentinel);
  EXPECT_TRUE(m_boxes.empty());
}

TEST_F(ParameterTest, SetterOfAnotherTypeAssertsAndWritesNothing) {
  std::vector<std::uint32_t> values(4, k_sentinel);
  // The array has room for three floats, so only the type mismatch can stop this write.
  Make(Shader::VF_FLOAT, 0).SetVec3(values, glm::vec3(1, 2, 3));
  ASSERT_EQ(m_boxes.size(), 1u);
  // The box quotes the asserted condition, so rewording that condition in the setter also means
  // changing the text here.
  EXPECT_NE(m_boxes[0].find("GetType() == Shader::VF_FLOAT_VEC3 - is false"), std::string::npos) << m_boxes[0];
  Make(Shader::VF_FLOAT, 0).SetInt(values, 1);
  ASSERT_EQ(m_boxes.size(), 2u);
  EXPECT_NE(m_boxes[1].find("GetType() == Shader::VF_INT || GetType() == Shader::VF_SAMPLER_2D || "
                            "GetType() == Shader::VF_SAMPLER_3D - is false"),
            std::string::npos)
      << m_boxes[1];
  Make(0x8B60, 0).SetInt(values, 1);  // a cube sampler takes no words
  EXPECT_EQ(m_boxes.size(), 3u);
  for (std::uint32_t word : values) EXPECT_EQ(word, k_sentinel);
}

TEST_F(ParameterTest, WordsOutsideTheArrayAreRefused) {
  std::vector<std::uint32_t> values(5, k_sentinel);
  // Words 2 to 5 are needed but the last index is 4. The write is refused whole: words 2 to 4
  // would fit, yet they stay untouched.
  Make(Shader::VF_FLOAT_VEC4, 2).SetVec4(values, glm::vec4(1));
  EXPECT_EQ(m_boxes.size(), 1u);
  for (std::uint32_t word : values) EXPECT_EQ(word, k_sentinel);
  // Words 1 to 4 end exactly at the array's end. This is accepted, and the box count stays at 1.
  Make(Shader::VF_FLOAT_VEC4, 1).SetVec4(values, glm::vec4(1));
  EXPECT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(FloatAt(values, 4), 1.0f);
}

TEST_F(ParameterTest, ReadsDefaultsByTheTypeText) {
  const Parameter floatAt3 = Make(Shader::VF_FLOAT, 3);
  auto values = ReadElement(floatAt3, R"(<parameter name="u_a" type="float" value="0.5"/>)");
  EXPECT_EQ(FloatAt(values, 3), 0.5f);
  EXPECT_EQ(values[2], k_sentinel);
  EXPECT_EQ(values[4], k_sentinel);

  values = ReadElement(Make(Shader::VF_FLOAT_VEC3, 1), R"(<parameter type="vec3" value="1 0 0"/>)");
  EXPECT_EQ(FloatAt(values, 1), 1.0f);
  EXPECT_EQ(FloatAt(values, 2), 0.0f);
  EXPECT_EQ(FloatAt(values, 3), 0.0f);
  EXPECT_EQ(values[4], k_sentinel);

  values = ReadElement(Make(Shader::VF_SAMPLER_2D, 0), R"(<parameter type="sampler2D" value="3"/>)");
  EXPECT_EQ(IntAt(values, 0), 3);
  values = ReadElement(Make(Shader::VF_INT, 0), R"(<parameter type="int" value="-12"/>)");
  EXPECT_EQ(IntAt(values, 0), -12);
  values = ReadElement(Make(Shader::VF_FLOAT_VEC2, 0), R"(<parameter type="vec2" value="1.5 -2"/>)");
  EXPECT_EQ(FloatAt(values, 0), 1.5f);
  EXPECT_EQ(FloatAt(values, 1), -2.0f);
  values = ReadElement(Make(Shader::VF_FLOAT_VEC4, 0), R"(<parameter type="vec4" value="1 2 3 4"/>)");
  EXPECT_EQ(FloatAt(values, 3), 4.0f);
  values = ReadElement(Make(Shader::VF_FLOAT_MAT3, 0), R"(<parameter type="mat3" value="1 2 3 4 5 6 7 8 9"/>)");
  for (int i = 0; i < 9; ++i) EXPECT_EQ(FloatAt(values, i), static_cast<float>(i + 1));
  EXPECT_EQ(values[9], k_sentinel);
  std::string sixteen;
  for (int i = 1; i <= 16; ++i) sixteen += std::to_string(i) + " ";
  // The joined string is a temporary that lives until the end of this statement, so the pointer
  // from c_str() stays valid throughout ReadElement.
  values = ReadElement(Make(Shader::VF_FLOAT_MAT4, 2),
                       ("<parameter type=\"mat4\" value=\"" + sixteen + "\"/>").c_str());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(FloatAt(values, 2 + i), static_cast<float>(i + 1));
  EXPECT_EQ(values[18], k_sentinel);
  EXPECT_TRUE(m_boxes.empty());
}

TEST_F(ParameterTest, GlobalFlagIsMaskedOffWhenReading) {
  // Used unmasked, the offset 0x80000002 would point far beyond the 24 words.
  auto values = ReadElement(Make(Shader::VF_FLOAT, 2, true), R"(<parameter type="float" value="2"/>)");
  EXPECT_EQ(FloatAt(values, 2), 2.0f);
}

// The type text is matched exactly: a capital letter or a trailing space is enough to make it
// unknown. The words then keep their old contents rather than becoming zero.
TEST_F(ParameterTest, UnknownOrMissingTypeTextChangesNothing) {
  const Parameter vec3 = Make(Shader::VF_FLOAT_VEC3, 0);
  for (const char* xml : {R"(<parameter value="1 2 3"/>)", R"(<parameter type="Vec3" value="1 2 3"/>)",
                          R"(<parameter type="vec3 " value="1 2 3"/>)", R"(<parameter type="" value="1"/>)",
                          R"(<parameter type="ivec3" value="1 2 3"/>)", R"(<parameter type="double" value="1"/>)"}) {
    const auto values = ReadElement(vec3, xml);
    for (std::uint32_t word : values) EXPECT_EQ(word, k_sentinel) << xml;
  }
}

// A type text that asks for more words than the uniform holds must not
// spill into the next parameter's words.
TEST_F(ParameterTest, TypeTextNeverWritesBeyondTheParametersWords) {
  const struct {
    std::int32_t uniformType;
    const char* xml;
    std::uint32_t written;
  } cases[] = {
      {0x8B60, R"(<parameter type="samplerCube" value="4"/>)", 0},  // a cube sampler takes no words
      {0x8B60, R"(<parameter type="mat4" value="1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1"/>)", 0},
      {Shader::VF_FLOAT, R"(<parameter type="vec4" value="1 1 1 1"/>)", 1},
      {Shader::VF_FLOAT, R"(<parameter type="mat4" value="1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1"/>)", 1},
      {Shader::VF_FLOAT_VEC3, R"(<parameter type="vec4" value="1 1 1 1"/>)", 3},
      {Shader::VF_FLOAT_VEC2, R"(<parameter type="mat3" value="1 1 1 1 1 1 1 1 1"/>)", 2},
      {Shader::VF_FLOAT_MAT3, R"(<parameter type="mat4" value="1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1"/>)", 9},
      {0x8B56, R"(<parameter type="int" value="1"/>)", 0},  // bool: never uploaded, no words
  };
  for (const auto& c : cases) {
    // Starting at word 4 leaves sentinels on both sides, so writes before the parameter show up as
    // well as writes after it.
    const auto values = ReadElement(Make(c.uniformType, 4), c.xml);
    for (std::size_t i = 0; i < values.size(); ++i) {
      // For the vec3 row, written is 3, so words 4, 5 and 6 must change and the others must not.
      // Comparing the two flags catches a missing write as well as a stray one.
      const bool own = i >= 4 && i < 4 + c.written;
      EXPECT_EQ(values[i] != k_sentinel, own) << c.xml << " word " << i;
    }
  }
  // A parameter at the very end of its array reads into that end only.
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(R"(<parameter type="mat4" value="1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1"/>)"));
  // No spare words here: the text offers 16 values, the uniform holds three, and the array ends
  // right after them.
  std::vector<std::uint32_t> exact(3, k_sentinel);
  Make(Shader::VF_FLOAT_VEC3, 0).ReadXML(document.first_child(), exact);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(FloatAt(exact, i), 1.0f);
  EXPECT_TRUE(m_boxes.empty());
}

TEST_F(ParameterTest, UnreadableValueGivesWhatTheParameterReaderGives) {
  // The first word reads as 2, "x" is not a number and gives 0, and the absent third component
  // also gives 0. All three words are overwritten, so no sentinel survives.
  const auto values = ReadElement(Make(Shader::VF_FLOAT_VEC3, 0), R"(<parameter type="vec3" value="2 x"/>)");
  EXPECT_EQ(FloatAt(values, 0), 2.0f);
  EXPECT_EQ(FloatAt(values, 1), 0.0f);
  EXPECT_EQ(FloatAt(values, 2), 0.0f);
  // With a known type but no value attribute, 0 is still written, unlike a missing type, which
  // leaves the word alone.
  const auto missing = ReadElement(Make(Shader::VF_INT, 0), R"(<parameter type="int"/>)");
  EXPECT_EQ(IntAt(missing, 0), 0);
}

}  // namespace
