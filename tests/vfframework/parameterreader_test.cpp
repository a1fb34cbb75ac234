// The text forms of typed values: each row reads a text as one type and
// writes the value back.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include <glm/gtc/type_ptr.hpp>

#include "support/logcapture.h"
#include "vfframework/vfparameterreader.h"

namespace {

enum class Kind { Int, Float, Vec2, Vec3, Vec4, Quat, Mat3, Mat4, Bool, String, Words };

struct Case {
  const char* text;
  Kind kind;
  // The components read (quaternions in the order w, x, y, z, matrices
  // column by column); for Words the count, for Bool 0 or 1.
  std::vector<float> read;
  // What the writer gives for the value read; null where the row only reads.
  const char* written;
  bool boolReported = false;
};

// Components of the read value, in the order of the text.
std::vector<float> ReadAs(Kind kind, const ParameterReader& reader, std::string& written) {
  switch (kind) {
    case Kind::Int: {
      int v = -12345;
      reader.ToInt(v);
      written = ParameterReader::FromInt(v);
      return {static_cast<float>(v)};
    }
    case Kind::Float: {
      float v = -1.0f;
      reader.ToFloat(v);
      written = ParameterReader::FromFloat(v);
      return {v};
    }
    case Kind::Vec2: {
      glm::vec2 v(-1.0f);
      reader.ToVec2(v);
      written = ParameterReader::FromVec2(v);
      return {v.x, v.y};
    }
    case Kind::Vec3: {
      glm::vec3 v(-1.0f);
      reader.ToVec3(v);
      written = ParameterReader::FromVec3(v);
      return {v.x, v.y, v.z};
    }
    case Kind::Vec4: {
      glm::vec4 v(-1.0f);
      reader.ToVec4(v);
      written = ParameterReader::FromVec4(v);
      return {v.x, v.y, v.z, v.w};
    }
    case Kind::Quat: {
      glm::quat v(-1.0f, -1.0f, -1.0f, -1.0f);
      reader.ToQuat(v);
      written = ParameterReader::FromQuat(v);
      return {v.w, v.x, v.y, v.z};
    }
    case Kind::Mat3: {
      glm::mat3 v(-1.0f);
      reader.ToMat3(v);
      written = ParameterReader::FromMat3(v);
      return std::vector<float>(glm::value_ptr(v), glm::value_ptr(v) + 9);
    }
    case Kind::Mat4: {
      glm::mat4 v(-1.0f);
      reader.ToMat4(v);
      written = ParameterReader::FromMat4(v);
      return std::vector<float>(glm::value_ptr(v), glm::value_ptr(v) + 16);
    }
    case Kind::Bool: {
      bool v = true;
      reader.ToBool(v);
      written = ParameterReader::FromBool(v);
      return {v ? 1.0f : 0.0f};
    }
    case Kind::String: {
      std::string v = "previous";
      reader.ToString(v);
      written = v;
      return {};
    }
    case Kind::Words: return {static_cast<float>(reader.CountWords())};
  }
  return {};
}

std::vector<float> Iota(int count, float first) {
  std::vector<float> values;
  for (int i = 0; i < count; ++i) values.push_back(first + static_cast<float>(i));
  return values;
}

}  // namespace

TEST(ParameterReader, ReadsAndWritesEveryTextForm) {
  const std::string mat4Text =
      "1.000000 0.000000 0.000000 0.000000 0.000000 1.000000 0.000000 0.000000 "
      "0.000000 0.000000 1.000000 0.000000 1.000000 2.000000 3.000000 1.000000";
  const Case cases[] = {
      // Integers: atoi of the whole text; out of range clamps instead of
      // being undefined.
      {"42", Kind::Int, {42}, "42"},
      {"-7", Kind::Int, {-7}, "-7"},
      {"12abc", Kind::Int, {12}, "12"},
      {"abc", Kind::Int, {0}, "0"},
      {"3.9", Kind::Int, {3}, "3"},
      {"  +15", Kind::Int, {15}, "15"},
      {"", Kind::Int, {0}, "0"},
      {"-2147483648", Kind::Int, {-2147483648.0f}, "-2147483648"},
      {"99999999999999999999", Kind::Int, {2147483647.0f}, "2147483647"},
      // Floats: atof of the whole text, "%f" back.
      {"0.5", Kind::Float, {0.5f}, "0.500000"},
      {"2.5e1", Kind::Float, {25.0f}, "25.000000"},
      {"0.0000004", Kind::Float, {0.0000004f}, "0.000000"},
      {"-0.0000004", Kind::Float, {-0.0000004f}, "-0.000000"},
      {"1e20", Kind::Float, {1e20f}, "100000002004087734272.000000"},
      {"1.5x", Kind::Float, {1.5f}, "1.500000"},
      // The largest float as commonly printed, and beyond float's range.
      {"3.4028235e38", Kind::Float, {FLT_MAX}, "340282346638528859811704183484516925440.000000"},
      {"1e39", Kind::Float, {INFINITY}, "inf"},
      {"-1e39 1e39", Kind::Vec2, {-INFINITY, INFINITY}, "-inf inf"},
      {"x1.5", Kind::Float, {0.0f}, "0.000000"},
      {"1,5", Kind::Float, {1.0f}, "1.000000"},
      // Vectors: words split at any white space; commas do not separate.
      {"1.5 -2", Kind::Vec2, {1.5f, -2.0f}, "1.500000 -2.000000"},
      {"1 2 3", Kind::Vec3, {1, 2, 3}, "1.000000 2.000000 3.000000"},
      {"\t1\n2  \r\v\f3 ", Kind::Vec3, {1, 2, 3}, "1.000000 2.000000 3.000000"},
      {"1,2,3", Kind::Vec3, {1, 0, 0}, "1.000000 0.000000 0.000000"},
      {"1 2", Kind::Vec3, {1, 2, 0}, "1.000000 2.000000 0.000000"},
      {"", Kind::Vec2, {0, 0}, "0.000000 0.000000"},
      {"1 2 3 4 5 6", Kind::Vec4, {1, 2, 3, 4}, "1.000000 2.000000 3.000000 4.000000"},
      // Quaternions: w first.
      {"1 0 0 0", Kind::Quat, {1, 0, 0, 0}, "1.000000 0.000000 0.000000 0.000000"},
      {"0.5 0.25 -0.125 2", Kind::Quat, {0.5f, 0.25f, -0.125f, 2}, "0.500000 0.250000 -0.125000 2.000000"},
      // Matrices: column-major, the translation in words 12 to 14.
      {"1 2 3 4 5 6 7 8 9", Kind::Mat3, Iota(9, 1), "1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 "
                                                    "7.000000 8.000000 9.000000"},
      {mat4Text.c_str(), Kind::Mat4, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}, mat4Text.c_str()},
      {"1 2 3", Kind::Mat3, {1, 2, 3, 0, 0, 0, 0, 0, 0}, nullptr},
      // Bools: only "True", "False", "0" and "1" pass without a report.
      {"True", Kind::Bool, {1}, "True"},
      {"1", Kind::Bool, {1}, "True"},
      {"False", Kind::Bool, {0}, "False"},
      {"0", Kind::Bool, {0}, "False"},
      {"true", Kind::Bool, {0}, "False", true},
      {"TRUE", Kind::Bool, {0}, "False", true},
      {"yes", Kind::Bool, {0}, "False", true},
      {"", Kind::Bool, {0}, "False", true},
      {" 1", Kind::Bool, {0}, "False", true},
      // Strings: unchanged.
      {" a & \"b\" \t", Kind::String, {}, " a & \"b\" \t"},
      // Word counts.
      {"", Kind::Words, {0}, nullptr},
      {"   ", Kind::Words, {0}, nullptr},
      {"a b  c", Kind::Words, {3}, nullptr},
      {"\n1\t2,3 ", Kind::Words, {2}, nullptr},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\" as kind " + std::to_string(static_cast<int>(c.kind)));
    TestSupport::LogCapture log;
    const ParameterReader reader(c.text);
    std::string written;
    const std::vector<float> read = ReadAs(c.kind, reader, written);
    ASSERT_EQ(read.size(), c.read.size());
    for (std::size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i], c.read[i]) << "component " << i;
    if (c.written != nullptr) {
      EXPECT_EQ(written, c.written);
    }
    const std::string report = std::string("Wrong string value for Bool variable. Got ") + c.text +
                               ", expected \"True\" or \"False\"";
    EXPECT_EQ(log.Has(report), c.boolReported) << log.Text();
    if (c.boolReported) {
      EXPECT_TRUE(log.Has("false || strcmp(m_string.c_str(), \"True\") == 0 || strcmp(m_string.c_str(), \"False\") == "
                          "0 || strcmp(m_string.c_str(), \"0\") == 0 || strcmp(m_string.c_str(), \"1\") == 0"))
          << log.Text();
    }
    // Whatever was written reads back to the same text.
    if (c.written != nullptr && c.kind != Kind::String && c.kind != Kind::Words) {
      std::string again;
      ReadAs(c.kind, ParameterReader(written), again);
      EXPECT_EQ(again, written);
    }
  }
}
