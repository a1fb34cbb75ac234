// Guards the configuration resources DefaultVarConfig.xml and
// ConstantsConfig.xml: they must be what the generator writes from its table,
// in the exact form the engine's writer produces (so a first start writes a
// config.xml equal to the defaults), and readable by the engine's loader.
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <xxhash.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/testfiles.h"

namespace {

// Checks the two committed XML files in layers: first against a fresh run of the generator, then
// against a pugixml load and save, and then variable by variable for order, attributes, value text
// and a few pinned names. ReadVariables turns a file into a list of Variable records for the tests
// of order, values and names, while the tests of bytes and attributes open the files themselves.
// The tests share constants but keep no state between them, so their order does not matter.
const std::filesystem::path k_resourcesDir = VOXMIRA_RESOURCES_DIR;
const char* const k_generator = VOXMIRA_CONFIGDEFAULTS_GENERATOR;
const char* const k_files[] = {"DefaultVarConfig.xml", "ConstantsConfig.xml"};
// The position in this list is the rank of a type: bool is 0, int is 1 and string is 9. The
// grouping test compares these ranks, so reordering the list changes the file order it demands.
const std::vector<std::string> k_typeOrder = {"bool", "int",  "float", "vec2", "vec3",
                                              "vec4", "quat", "mat3",  "mat4", "string"};
constexpr unsigned k_keySeed = 0x01234567u;

// Hashes the bytes of the name alone, without its type, so one name under two types has one key.
// The seed is part of the result: another seed would demand another order in the files.
unsigned KeyOf(const std::string& name) { return XXH32(name.data(), name.size(), k_keySeed); }

struct StringWriter : pugi::xml_writer {
  std::string text;
  void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

struct Variable {
  std::string type;
  std::string name;
  std::string value;
};

// Reads a resource the way the engine's loader does and returns the variable
// elements in document order.
std::vector<Variable> ReadVariables(const std::string& fileName) {
  const std::string bytes = TestSupport::ReadFileBytes(k_resourcesDir / fileName);
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
  // The ASSERT macros need a function returning void, so a failed parse is recorded here and the
  // function goes on with whatever was read.
  EXPECT_TRUE(parsed) << fileName << ": " << parsed.description();
  std::vector<Variable> variables;
  for (pugi::xml_node node : doc.child("config").children()) {
    variables.push_back({node.name(), node.attribute("name").value(), node.attribute("value").value()});
  }
  return variables;
}

std::vector<std::string> SplitBlanks(const std::string& text) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; in >> part;) parts.push_back(part);
  return parts;
}

// A number as the engine writes a 32-bit float: "%f" of the value it reads back.
bool IsFloatText(const std::string& text) {
  char* end = nullptr;
  const float value = std::strtof(text.c_str(), &end);
  // Text left over after the number, as in "1.0x", is refused here. The comparison below refuses
  // other spellings: "0.5" reads back as 0.5 but prints as "0.500000", so only the longer form
  // passes.
  if (text.empty() || *end != '\0') return false;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value));
  return text == buffer;
}

// Accepts only the plain decimal form within 32 bits: printing the value again must give the same
// text, so "007", "+5" and "-0" fail. Text beyond long long makes strtoll return a limit of that
// type, which the 32-bit bounds then refuse.
bool IsIntText(const std::string& text) {
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && value >= INT32_MIN && value <= INT32_MAX &&
         std::to_string(value) == text;
}

bool IsValueTextOfType(const std::string& type, const std::string& value) {
  static const std::map<std::string, size_t> k_components = {{"vec2", 2}, {"vec3", 3}, {"vec4", 4},
                                                             {"quat", 4}, {"mat3", 9}, {"mat4", 16}};
  if (type == "bool") return value == "True" || value == "False";
  if (type == "int") return IsIntText(value);
  if (type == "float") return IsFloatText(value);
  if (type == "string") return true;
  const auto components = k_components.find(type);
  if (components == k_components.end()) return false;
  const std::vector<std::string> parts = SplitBlanks(value);
  if (parts.size() != components->second) return false;
  // Splitting loses the number of blanks. For a vec2 with two blanks between its numbers both
  // parts pass, but the rejoined text has one blank and the comparison fails.
  std::string rejoined;
  for (const std::string& part : parts) {
    if (!IsFloatText(part)) return false;
    rejoined += (rejoined.empty() ? "" : " ") + part;
  }
  return rejoined == value;  // one blank between numbers, as written
}

TEST(ConfigDefaultFiles, CommittedFilesMatchTheGeneratorTable) {
  TestSupport::TempDir out;
  std::string log;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(k_generator) +
                                        " --out-dir " + TestSupport::ShellQuote(out.Path().string()) + " 2>&1",
                                    &log),
            0)
      << log;
  for (const char* file : k_files) {
    EXPECT_EQ(TestSupport::ReadFileBytes(out / file), TestSupport::ReadFileBytes(k_resourcesDir / file))
        << file << " is out of date: run tools/configdefaults/generate_defaults.py";
  }
}

TEST(ConfigDefaultFiles, FilesAreByteForByteWhatTheEngineWriterProduces) {
  for (const char* file : k_files) {
    const std::string bytes = TestSupport::ReadFileBytes(k_resourcesDir / file);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto)) << file;
    // A file with another root could survive load and save unchanged, so the comparison of bytes
    // alone would not notice it.
    ASSERT_TRUE(doc.child("config")) << file;
    StringWriter writer;
    // The default parse drops comments and the declaration, and the save writes a standard
    // declaration again. So a comment, other indentation or a changed declaration in the file
    // makes the bytes differ.
    doc.save(writer, "\t", pugi::format_default, pugi::encoding_auto);
    EXPECT_EQ(writer.text, bytes) << file;
  }
}

TEST(ConfigDefaultFiles, VariablesAreGroupedByTypeAndOrderedByKey) {
  for (const char* file : k_files) {
    const std::vector<Variable> variables = ReadVariables(file);
    size_t lastType = 0;
    unsigned lastKey = 0;
    bool first = true;
    std::map<unsigned, std::string> namesByKey;
    for (const Variable& v : variables) {
      const auto type = std::find(k_typeOrder.begin(), k_typeOrder.end(), v.type);
      ASSERT_NE(type, k_typeOrder.end()) << file << ": element <" << v.type << "> is no value type";
      const size_t typeIndex = static_cast<size_t>(type - k_typeOrder.begin());
      const unsigned key = KeyOf(v.name);
      EXPECT_FALSE(v.name.empty()) << file;
      EXPECT_GE(typeIndex, lastType) << file << ": " << v.name << " breaks the type order";
      // Key order starts anew with each type, so the last key of the bools says nothing about the
      // first int. The flag keeps the initial zeros from being taken for a predecessor.
      if (!first && typeIndex == lastType) {
        // Strictly ascending keys also mean each name appears once per type.
        EXPECT_GT(key, lastKey) << file << ": " << v.name << " (" << v.type << ") out of key order or repeated";
      }
      // The store keeps one name per key across all types.
      const auto known = namesByKey.emplace(key, v.name);
      // emplace leaves an existing entry alone, so this compares with the first name seen under
      // the key: the same name under a second type passes, a different name with the same hash
      // fails.
      EXPECT_EQ(known.first->second, v.name) << file << ": key collision";
      lastType = typeIndex;
      lastKey = key;
      first = false;
    }
  }
}

TEST(ConfigDefaultFiles, EveryElementHasOnlyNameThenValue) {
  for (const char* file : k_files) {
    const std::string bytes = TestSupport::ReadFileBytes(k_resourcesDir / file);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(bytes.data(), bytes.size()));
    for (pugi::xml_node node : doc.child("config").children()) {
      std::vector<std::string> attributes;
      for (pugi::xml_attribute a : node.attributes()) attributes.push_back(a.name());
      EXPECT_EQ(attributes, (std::vector<std::string>{"name", "value"})) << file << ": " << node.name();
      EXPECT_FALSE(node.first_child()) << file << ": " << node.attribute("name").value() << " has content";
    }
  }
}

TEST(ConfigDefaultFiles, ValuesAreInTheTextFormOfTheirType) {
  for (const char* file : k_files) {
    for (const Variable& v : ReadVariables(file)) {
      EXPECT_TRUE(IsValueTextOfType(v.type, v.value))
          << file << ": " << v.name << " (" << v.type << ") = \"" << v.value << "\"";
    }
  }
}

TEST(ConfigDefaultFiles, SettingsThatDivideByTheirValueAreNotZero) {
  // The controller pose filter uses 1 / "controllerSmoothing".
  for (const Variable& v : ReadVariables("DefaultVarConfig.xml")) {
    if (v.name == "controllerSmoothing") {
      EXPECT_NE(std::strtof(v.value.c_str(), nullptr), 0.0f);
    }
  }
}

TEST(ConfigDefaultFiles, NamesKeepTheEngineSpelling) {
  std::set<std::pair<std::string, std::string>> defined;
  for (const Variable& v : ReadVariables("DefaultVarConfig.xml")) defined.insert({v.type, v.name});
  struct Case {
    const char* type;
    const char* name;
    bool present;
  };
  const Case cases[] = {
      {"bool", "showProofRegionOvelap", true},   {"bool", "showProofRegionOverlap", false},
      {"bool", "showSubBoundBoxs", true},        {"bool", "showSubBoundBoxes", false},
      {"int", "assistedTracingCh.R", true},      {"int", "voxel_render_target_size", true},
      {"bool", "FXAA", true},                    {"bool", "fxaa", false},
      {"string", "dicomServerJsonStr", true},    {"vec2", "podiumOffset", true},
  };
  for (const Case& c : cases) {
    // The set holds pairs of type and name, so a name under another type does not count. Rows with
    // false pin that the other spelling is absent.
    EXPECT_EQ(defined.count({c.type, c.name}) == 1, c.present) << c.type << " " << c.name;
  }
}

}  // namespace
