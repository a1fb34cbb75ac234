// Component parameters read from "parameter" elements: a table of value
// texts of every type goes through the reader, and what comes out (floats
// as their exact bit patterns) is checked by scripts/parameter_oracle.py,
// which reads the same texts with the C library's atoi and atof through
// ctypes and models rotations and matrices with numpy. The lookups' own
// rules (entries without value, duplicates, the shared empty parameter)
// are checked here.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <pugixml.hpp>

#include "support/testfiles.h"
#include "support/testtools.h"
#include "toolchain/toolfactory/componentparameter.h"

namespace {

// The id does three jobs: it is the element's name, the key of the lookup in the map that is read,
// and the key of the oracle's verdict. It therefore has to be unique across both tables; two equal
// ids in k_cases would fall into one entry and the size check would fail.
struct ParameterCase {
  std::string id;
  // Passed on exactly as written, so "Vec3", "INT" and "float " reach the reader with their
  // capitals and blanks.
  std::string type;
  // Nothing: the element has no "value" attribute.
  std::optional<std::string> text;
};

// What a catalogue author writes: every type with its usual, damaged and
// short texts, and texts the reader must not split or trim.
const std::vector<ParameterCase> k_cases = {
    {"int_signed_prefix", "int", "  -12x"},
    {"int_plain", "int", "42"},
    {"int_plus", "int", "+7"},
    {"int_letters_first", "int", "x12"},
    {"int_hex_is_not_read", "int", "0x10"},
    {"int_white_space_first", "int", "\t\n 9"},
    {"int_fraction", "int", "3.9"},
    {"int_empty", "int", ""},
    {"int_absent", "int", std::nullopt},
    {"float_exponent_prefix", "float", "1e3abc"},
    {"float_nan", "float", "nan"},
    {"float_negative_nan", "float", "-nan"},
    {"float_inf", "float", "inf"},
    {"float_minus_infinity", "float", "-Infinity"},
    {"float_white_space_first", "float", "  2.5"},
    {"float_letters", "float", "abc"},
    {"float_hex", "float", "0x1p3"},
    {"float_beyond_float", "float", "1e40"},
    {"float_below_float", "float", "1e-50"},
    {"float_largest", "float", "3.4028235e38"},
    {"float_negative_zero", "float", "-0"},
    {"float_leading_point", "float", ".5"},
    {"float_trailing_point", "float", "5."},
    {"float_comma", "float", "1,5"},
    {"float_rounds", "float", "0.1"},
    {"float_absent", "float", std::nullopt},
    {"string_spaces", "string", " a b  c "},
    {"string_markup", "string", "x&y<z>\"q'"},
    {"string_tab_and_line", "string", "one\ttwo\nthree"},
    {"string_empty", "string", ""},
    {"string_absent", "string", std::nullopt},
    {"vec2_two", "vec2", "1.5 -2"},
    {"vec2_one", "vec2", "3"},
    {"vec2_absent", "vec2", std::nullopt},
    {"vec3_four_numbers", "vec3", "1 2 3 4"},
    {"vec3_commas_and_blanks", "vec3", "1, 2, 3"},
    {"vec3_commas_only", "vec3", "1,2,3"},
    {"vec3_tab_and_line", "vec3", "1\t2\n3"},
    {"vec3_padded", "vec3", "   4   5   6   "},
    {"vec3_one", "vec3", "7"},
    {"vec3_words", "vec3", "nan inf -inf"},
    {"vec3_empty", "vec3", ""},
    {"vec3_absent", "vec3", std::nullopt},
    {"vec4_five", "vec4", "1 2 3 4 5"},
    {"vec4_two", "vec4", "1 2"},
    {"vec4_absent", "vec4", std::nullopt},
    {"quat_identity", "quat", "1 0 0 0"},
    {"quat_half_turn_x", "quat", "0 1 0 0"},
    {"quat_quarter_turn_z", "quat", "0.70710678 0 0 0.70710678"},
    {"quat_half_turn_y_short", "quat", "0 0 1"},
    {"quat_w_only", "quat", "2"},
    {"quat_two", "quat", "0 0"},
    {"quat_empty", "quat", ""},
    {"quat_absent", "quat", std::nullopt},
    {"mat3_rotation", "mat3", "0 1 0 -1 0 0 0 0 1"},
    {"mat3_numbered", "mat3", "1 2 3 4 5 6 7 8 9"},
    {"mat3_short", "mat3", "5 5"},
    {"mat3_absent", "mat3", std::nullopt},
    {"mat4_translation", "mat4", "1 0 0 0 0 1 0 0 0 0 1 0 5 6 7 1"},
    {"mat4_numbered", "mat4", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16"},
    {"mat4_seventeen", "mat4", "2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 2 99"},
    {"mat4_short", "mat4", "2 0 0 0 0 2"},
    {"mat4_absent", "mat4", std::nullopt},
    {"type_capital", "Vec3", "1 2 3"},
    {"type_upper", "INT", "5"},
    {"type_trailing_blank", "float ", "1"},
    {"type_empty", "", "1"},
};

// Texts handed to MakeVec4Parameter, which reads them as a "vec4" value.
const std::vector<ParameterCase> k_vec4Texts = {
    {"make_vec4_colour", "vec4", "0.1 0.2 0.3 1"},
    {"make_vec4_one", "vec4", "9"},
    {"make_vec4_empty", "vec4", ""},
    {"make_vec4_commas", "vec4", "1,2 3, 4"},
};

// Without a text the value attribute is left out altogether, while an empty text gives value="".
// That is what separates int_absent from int_empty. All three strings go through XmlAttribute
// because texts such as string_markup hold quotes and angle brackets, which would end the
// attribute or break the document.
std::string ParameterElement(const std::string& name, const std::string& type, const std::optional<std::string>& text) {
  std::string xml = "<parameter name=\"" + TestSupport::XmlAttribute(name) + "\" type=\"" +
                    TestSupport::XmlAttribute(type) + "\"";
  if (text) xml += " value=\"" + TestSupport::XmlAttribute(*text) + "\"";
  return xml + "/>";
}

// A float travels to the oracle as an integer: JSON has no way to write nan or inf, and a decimal
// text could hide a difference in the last bit or the sign of -0. For example 1.0f becomes
// 1065353216 (0x3F800000). The memcpy reads the representation without the undefined behaviour of
// a pointer cast.
Json::UInt Bits(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The pointer must lead to at least count floats lying one after the other, as the components of a
// glm vector and the columns of a glm matrix do.
Json::Value BitList(const float* values, int count) {
  Json::Value list(Json::arrayValue);
  for (int i = 0; i < count; ++i) list.append(Bits(values[i]));
  return list;
}

// The parameter as the oracle reads it: the stored texts, which value the
// variant holds and the value itself; for rotations and matrices also what
// they do to a vector, as glm computes it.
Json::Value Describe(const ComponentParameter& parameter) {
  Json::Value out;
  out["name"] = parameter.name;
  out["type"] = parameter.type;
  out["empty"] = parameter.IsEmpty();
  // The kind is taken from what the variant holds, not from the type text beside it, so the oracle
  // can notice when the two disagree. get_if gives null for each alternative that is not held, so
  // at most one branch runs.
  const ComponentParameter::Value& value = parameter.value;
  if (const int* i = std::get_if<int>(&value)) {
    out["kind"] = "int";
    out["int"] = *i;
  } else if (const float* f = std::get_if<float>(&value)) {
    out["kind"] = "float";
    out["bits"] = BitList(f, 1);
  } else if (const std::string* s = std::get_if<std::string>(&value)) {
    out["kind"] = "string";
    out["string"] = *s;
  } else if (const glm::vec2* v2 = std::get_if<glm::vec2>(&value)) {
    out["kind"] = "vec2";
    out["bits"] = BitList(&(*v2)[0], 2);
  } else if (const glm::vec3* v3 = std::get_if<glm::vec3>(&value)) {
    out["kind"] = "vec3";
    out["bits"] = BitList(&(*v3)[0], 3);
  } else if (const glm::vec4* v4 = std::get_if<glm::vec4>(&value)) {
    out["kind"] = "vec4";
    out["bits"] = BitList(&(*v4)[0], 4);
  } else if (const glm::quat* q = std::get_if<glm::quat>(&value)) {
    out["kind"] = "quat";
    // The components are picked by name because the order in which glm stores a quaternion depends
    // on its configuration; taking the address of the first one could give x, y, z, w.
    const float wxyz[4] = {q->w, q->x, q->y, q->z};
    out["bits"] = BitList(wxyz, 4);
    // Shows that w, x, y and z mean what glm takes them for. With w = z = 0.70710678 and x = y =
    // 0, a quarter turn about z, the y axis ends up at about (-1, 0, 0).
    const glm::vec3 turned = *q * glm::vec3(0.0f, 1.0f, 0.0f);
    out["turnsY"] = BitList(&turned[0], 3);
  } else if (const glm::mat3* m3 = std::get_if<glm::mat3>(&value)) {
    out["kind"] = "mat3";
    // glm stores matrices column by column, so the list holds the first column, then the second,
    // then the third.
    out["bits"] = BitList(&(*m3)[0][0], 9);
    // Three different factors make a transposed matrix visible. With the columns (1,2,3), (4,5,6)
    // and (7,8,9) the product is (30, 36, 42); with those numbers as rows it would be (14, 32,
    // 50).
    const glm::vec3 moved = *m3 * glm::vec3(1.0f, 2.0f, 3.0f);
    out["times123"] = BitList(&moved[0], 3);
  } else if (const glm::mat4* m4 = std::get_if<glm::mat4>(&value)) {
    out["kind"] = "mat4";
    out["bits"] = BitList(&(*m4)[0][0], 16);
    // The last component is 1 so that a translation takes effect: an identity whose fourth column
    // is (5, 6, 7, 1) gives (6, 8, 10, 1). The same numbers in the fourth row would give (1, 2, 3,
    // 39).
    const glm::vec4 moved = *m4 * glm::vec4(1.0f, 2.0f, 3.0f, 1.0f);
    out["times1231"] = BitList(&moved[0], 4);
  } else {
    // Reached when the variant holds none of the nine types above, as for the empty parameter.
    out["kind"] = "none";
  }
  return out;
}

// An absent text is written as null and an empty one as "", so the oracle can tell them apart. Via
// says which further fields follow: "node" entries carry has, lookup and alone, "vec4text" entries
// only alone.
Json::Value CaseHeader(const ParameterCase& c, const char* via) {
  Json::Value entry;
  entry["case"] = c.id;
  entry["via"] = via;
  entry["givenType"] = c.type;
  entry["text"] = c.text ? Json::Value(*c.text) : Json::Value(Json::nullValue);
  return entry;
}

std::filesystem::path OracleScript() {
  return std::filesystem::path(VOXMIRA_TEST_SCRIPTS_DIR) / "parameter_oracle.py";
}

// The comparison is left to the script: this test collects what the reader returned in one
// manifest, runs the oracle once over it and then demands an OK for each case by its id.
TEST(ComponentParameterTest, EveryTypeReadsItsTextAsTheCLibraryDoes) {
  // All cases as the children of one node, as a component's element holds
  // them; each also read alone.
  std::string xml = "<component>";
  for (const ParameterCase& c : k_cases) xml += ParameterElement(c.id, c.type, c.text);
  xml += "</component>";
  pugi::xml_document document;
  ASSERT_TRUE(document.load_buffer(xml.data(), xml.size()));
  const ComponentParameters all = ReadComponentParameters(document.child("component"));
  // Elements of an unknown type count as well: the four "type_" cases at the end of the table must
  // each leave an entry.
  EXPECT_EQ(all.Size(), k_cases.size());

  Json::Value cases(Json::arrayValue);
  // Walks the elements in step with the table, which works because they were written in table
  // order. The step to the next sibling must stay at the end of each pass, or a case would be
  // paired with another one's element.
  pugi::xml_node element = document.child("component").child("parameter");
  for (const ParameterCase& c : k_cases) {
    Json::Value entry = CaseHeader(c, "node");
    entry["has"] = all.Has(c.id);
    entry["lookup"] = Describe(all.Get(c.id));
    const std::shared_ptr<ComponentParameter> alone = ReadComponentParameter(element);
    // The reader returns null for an unknown type, which the manifest records as null; the lookup
    // of the same case describes the shared empty parameter instead.
    entry["alone"] = alone ? Describe(*alone) : Json::Value(Json::nullValue);
    cases.append(entry);
    element = element.next_sibling("parameter");
  }
  for (const ParameterCase& c : k_vec4Texts) {
    Json::Value entry = CaseHeader(c, "vec4text");
    // The text is dereferenced unchecked, so each row of k_vec4Texts needs one; nullopt is for
    // k_cases only.
    const std::shared_ptr<ComponentParameter> made = MakeVec4Parameter(*c.text);
    entry["alone"] = made ? Describe(*made) : Json::Value(Json::nullValue);
    cases.append(entry);
  }

  TestSupport::TempDir dir;
  const std::filesystem::path manifest = dir / "parameters.json";
  Json::Value root;
  root["cases"] = cases;
  TestSupport::WriteFileBytes(manifest, Json::writeString(Json::StreamWriterBuilder(), root));
  const auto verdicts = TestSupport::RunVerdictScript(OracleScript().string(), manifest);
  // The message is evaluated only when the check fails, that is when the key "" exists; otherwise
  // at("") would throw.
  EXPECT_EQ(verdicts.count(""), 0u) << verdicts.at("");
  for (const std::vector<ParameterCase>* table : {&k_cases, &k_vec4Texts}) {
    for (const ParameterCase& c : *table) {
      auto it = verdicts.find(c.id);
      // Stops the test here because the next line dereferences the iterator. A case the script
      // skipped is thus a failure, not a silent pass.
      ASSERT_NE(it, verdicts.end()) << "no verdict for " << c.id;
      EXPECT_EQ(it->second, "OK") << it->second;
    }
  }
}

// The oracle itself is tried on a manifest with one wrong number, so that a
// script that passes everything cannot pass this test.
TEST(ComponentParameterTest, TheOracleRejectsAWrongNumber) {
  Json::Value entry = CaseHeader({"wrong", "vec3", "1 2 3"}, "vec4text");
  entry["givenType"] = "vec3";
  // Replaces the header's "vec4text", since this entry carries has and lookup like those read from
  // a node.
  entry["via"] = "node";
  entry["has"] = true;
  Json::Value described;
  described["name"] = "wrong";
  described["type"] = "vec3";
  described["empty"] = false;
  described["kind"] = "vec3";
  // The third number is the float right after 3: its bits are 1077936129 instead of 1077936128.
  // The oracle must therefore notice a difference of a single last bit.
  const float read[3] = {1.0f, 2.0f, 3.0000002f};
  described["bits"] = BitList(read, 3);
  entry["lookup"] = described;
  entry["alone"] = described;
  Json::Value root;
  root["cases"].append(entry);
  TestSupport::TempDir dir;
  const std::filesystem::path manifest = dir / "wrong.json";
  TestSupport::WriteFileBytes(manifest, Json::writeString(Json::StreamWriterBuilder(), root));
  const auto verdicts = TestSupport::RunVerdictScript(OracleScript().string(), manifest);
  // A missing verdict must not pass for a rejection, and at() below would throw without one.
  ASSERT_EQ(verdicts.count("wrong"), 1u);
  EXPECT_NE(verdicts.at("wrong"), "OK");
}

TEST(ComponentParameterTest, AnUnknownTypeGivesAnEntryWithoutValue) {
  const std::string xml = "<part>" + ParameterElement("offset", "Vec3", std::string("1 2 3")) +
                          ParameterElement("size", "float", std::string("2")) + "</part>";
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(xml.c_str()));
  const ComponentParameters parameters = ReadComponentParameters(document.child("part"));
  EXPECT_TRUE(parameters.Has("offset"));
  const ComponentParameter& offset = parameters.Get("offset");
  // Compares addresses: the lookup has to return the one shared object, which is why the name and
  // type below are blank although the key is "offset".
  EXPECT_EQ(&offset, &ComponentParameter::Empty());
  EXPECT_TRUE(offset.IsEmpty());
  EXPECT_EQ(offset.name, "");
  EXPECT_EQ(offset.type, "");
  EXPECT_EQ(offset.Get<glm::vec3>(), glm::vec3(0.0f));
  EXPECT_EQ(ReadComponentParameter(document.child("part").child("parameter")), nullptr);

  // A name without any entry gives the same shared parameter, not a new one.
  EXPECT_FALSE(parameters.Has("missing"));
  EXPECT_EQ(&parameters.Get("missing"), &ComponentParameter::Empty());

  // Read as another type than it holds, a value gives that type's default.
  const ComponentParameter& size = parameters.Get("size");
  EXPECT_FALSE(size.IsEmpty());
  EXPECT_EQ(size.Get<float>(), 2.0f);
  // The stored 2.0f is not converted; the answer is 0, not 2.
  EXPECT_EQ(size.Get<int>(), 0);
  EXPECT_EQ(size.Get<std::string>(), "");
  EXPECT_EQ(size.Get<glm::quat>(), glm::quat());
}

TEST(ComponentParameterTest, TheLaterOfTwoEntriesOfOneNameWins) {
  struct Pair {
    const char* what;
    std::string first;
    std::string second;
    // Whether "p" holds a value once both elements are read. In the second pair it does not: the
    // later unknown type hides the earlier 1 instead of leaving it in place.
    bool valueAfter;
  };
  const std::vector<Pair> pairs = {
      {"two values", ParameterElement("p", "int", std::string("1")), ParameterElement("p", "float", std::string("2.5")),
       true},
      {"a value, then an unknown type", ParameterElement("p", "int", std::string("1")),
       ParameterElement("p", "vector", std::string("2")), false},
      {"an unknown type, then a value", ParameterElement("p", "Int", std::string("1")),
       ParameterElement("p", "int", std::string("3")), true},
  };
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(pair.what);
    // The element between the two shows that replacing "p" leaves its neighbour alone; the size is
    // 2 because "p" counts once.
    const std::string xml = "<n>" + pair.first + ParameterElement("other", "int", std::string("8")) + pair.second +
                            "</n>";
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(xml.c_str()));
    const ComponentParameters parameters = ReadComponentParameters(document.child("n"));
    EXPECT_EQ(parameters.Size(), 2u);
    EXPECT_TRUE(parameters.Has("p"));
    EXPECT_EQ(parameters.Get("other").Get<int>(), 8);
    const ComponentParameter& p = parameters.Get("p");
    EXPECT_EQ(p.IsEmpty(), !pair.valueAfter);
    // The expected result comes from reading the second element on its own. This is limited to
    // pairs that end with a value, because the reader returns null for an unknown type and the
    // dereference below would fail.
    if (pair.valueAfter) {
      pugi::xml_document later;
      ASSERT_TRUE(later.load_string(pair.second.c_str()));
      EXPECT_EQ(p.type, later.child("parameter").attribute("type").value());
      // Equal variants hold the same alternative as well as the same value, so a 2.5 stored as
      // anything but a float would fail.
      EXPECT_EQ(p.value, ReadComponentParameter(later.child("parameter"))->value);
    }
  }
}

// The four elements are a wrong tag, a parameter one level too deep, one without a name and one
// without a type. Only the last two may leave entries, under "" and "c".
TEST(ComponentParameterTest, OnlyParameterChildrenAreReadAndAbsentNamesKeyTheEmptyName) {
  const std::string xml =
      "<n><param name=\"a\" type=\"int\" value=\"1\"/>"
      "<group><parameter name=\"b\" type=\"int\" value=\"2\"/></group>"
      "<parameter type=\"string\" value=\"no name\"/>"
      "<parameter name=\"c\" value=\"3\"/></n>";
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(xml.c_str()));
  const ComponentParameters parameters = ReadComponentParameters(document.child("n"));
  EXPECT_FALSE(parameters.Has("a"));
  EXPECT_FALSE(parameters.Has("b"));
  // pugixml gives an empty string for an absent attribute, so the nameless element is stored under
  // "". Has must be asked first, since the shared empty parameter also has the name "".
  ASSERT_TRUE(parameters.Has(""));
  EXPECT_EQ(parameters.Get("").Get<std::string>(), "no name");
  EXPECT_EQ(parameters.Get("").name, "");
  // No type at all is none of the nine.
  EXPECT_TRUE(parameters.Has("c"));
  EXPECT_TRUE(parameters.Get("c").IsEmpty());
  EXPECT_EQ(parameters.Size(), 2u);

  // A node without children, and no node at all, give an empty map.
  EXPECT_EQ(ReadComponentParameters(document.child("n").child("group").child("parameter")).Size(), 0u);
  // A default xml_node is a null handle; pugixml lets its children be iterated and yields none.
  EXPECT_EQ(ReadComponentParameters(pugi::xml_node()).Size(), 0u);
}

}  // namespace
