// Cut and byte-flipped copies of the shipped controller label table.
//
// A thousand truncations and a thousand single-byte flips of
// resources/ControllerConstants.xml are loaded in child processes with a
// time and memory bound (under AddressSanitizer in the sanitizer build):
// no load may crash, the tables must hold exactly what the tree that
// pugixml makes of the same bytes gives (walked by the test itself, its
// numbers read by its own reader), and a load the parser could not read
// whole, or without the "constants" root, is told in one warning naming
// the file; a copy that still parses is loaded without a word.
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "support/fuzzbatches.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "toolchain/toolfactory/controllerconstants.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* k_fileName = "ControllerConstants.xml";
constexpr int k_cuts = 1000;
constexpr int k_flips = 1000;

std::string ShippedTable() { return TestSupport::ReadFileBytes(fs::path(VOXMIRA_RESOURCES_DIR) / k_fileName); }

// Four numbers of a value text: words split at C white space, each read by
// strtod, rounded to float (infinity beyond its range); missing ones 0.
glm::vec4 Vec4Text(const char* text) {
  glm::vec4 out(0.0f);
  const char* at = text;
  for (int i = 0; i < 4; ++i) {
    while (*at != '\0' && std::strchr(" \t\n\v\f\r", *at) != nullptr) ++at;
    if (*at == '\0') break;
    const char* end = at;
    while (*end != '\0' && std::strchr(" \t\n\v\f\r", *end) == nullptr) ++end;
    const std::string word(at, end);
    const double value = std::strtod(word.c_str(), nullptr);
    if (std::isfinite(value) && std::fabs(value) > static_cast<double>(FLT_MAX)) {
      // Past the largest float: rounds to it below half an ulp past, to
      // infinity beyond; a float cast of such a double is undefined.
      const double limit = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
      const float big = std::fabs(value) < limit ? FLT_MAX : INFINITY;
      out[i] = value < 0 ? -big : big;
    } else {
      out[i] = static_cast<float>(value);
    }
    at = end;
  }
  return out;
}

struct Tables {
  bool damaged = false;  // the parser stopped early or the root is not there
  std::map<std::string, glm::vec4> constants;
  std::map<std::string, std::string> texts;
  std::map<std::string, std::string> icons;
  std::map<std::string, std::pair<std::string, std::string>> actions;
  std::size_t Entries() const { return constants.size() + texts.size() + icons.size() + actions.size(); }
};

std::string State(const pugi::xml_node& string) {
  const std::string state = string.attribute("state").value();
  return state.empty() ? "0" : state;
}

// What the tree holds, read by the table file's rules.
Tables WalkTree(const std::string& bytes) {
  Tables t;
  pugi::xml_document document;
  const bool parsed = static_cast<bool>(document.load_buffer(bytes.data(), bytes.size()));
  pugi::xml_node root;
  for (pugi::xml_node top = document.first_child(); top && !root; top = top.next_sibling())
    if (top.type() == pugi::node_element && std::strcmp(top.name(), "constants") == 0) root = top;
  t.damaged = !parsed || !root;
  const auto first = [&](const char* name) {
    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling())
      if (n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0) return n;
    return pugi::xml_node();
  };
  const auto each = [](const pugi::xml_node& parent, const char* name, const auto& call) {
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling())
      if (n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0) call(n);
  };
  each(first("colors"), "vec4", [&](const pugi::xml_node& v) {
    t.constants[v.attribute("name").value()] = Vec4Text(v.attribute("value").value());
  });
  for (const char* holder : {"device", "component"}) {
    each(first("offsets"), holder, [&](const pugi::xml_node& h) {
      each(h, "vec4", [&](const pugi::xml_node& v) {
        t.constants[std::string(h.attribute("name").value()) + v.attribute("name").value()] =
            Vec4Text(v.attribute("value").value());
      });
    });
  }
  each(first("strings"), "tool", [&](const pugi::xml_node& tool) {
    each(tool, "string", [&](const pugi::xml_node& s) {
      t.texts[std::string(tool.attribute("name").value()) + s.attribute("name").value() + State(s)] =
          s.attribute("value").value();
    });
  });
  each(first("newStrings"), "tool", [&](const pugi::xml_node& tool) {
    const std::string name = tool.attribute("name").value();
    each(tool, "string", [&](const pugi::xml_node& s) {
      if (*s.attribute("action").value() == '\0') return;
      t.actions[name + s.attribute("name").value() + State(s)] = {s.attribute("action").value(),
                                                                  s.attribute("description").value()};
    });
    t.actions[name + "menu_str_00"] = {"Press", "Menu"};
    t.actions[name + "face_str0"] = {"Press", "Switch Tool"};
    t.actions[name + "grip_str_00"] = {"Press", "Switch Tool"};
    t.actions[name + "mic_str0"] = {"Hold", "Voice Command"};
    t.actions[name + "menu_str_10"] = {"Hold", "Voice Command"};
  });
  each(first("icons"), "icon",
       [&](const pugi::xml_node& i) { t.icons[i.attribute("name").value()] = i.attribute("value").value(); });
  return t;
}

bool SameFloat(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string Short(const std::string& key) { return key.substr(0, 60); }

// The first difference between the loaded tables and the tree's, or empty.
std::string Compare(const ControllerConstants& loaded, const Tables& t) {
  if (loaded.constants.size() != t.constants.size())
    return "constants: " + std::to_string(loaded.constants.size()) + ", the tree gives " +
           std::to_string(t.constants.size());
  for (const auto& [key, value] : t.constants) {
    const auto found = loaded.constants.find(key);
    if (found == loaded.constants.end()) return "constant \"" + Short(key) + "\" missing";
    for (int c = 0; c < 4; ++c)
      if (!SameFloat(found->second[c], value[c])) return "constant \"" + Short(key) + "\" differs";
  }
  if (loaded.labelTexts != t.texts) return "the label texts differ";
  if (loaded.labelSizes.size() != t.texts.size()) return "a label size without its text, or the other way";
  for (const auto& [key, text] : t.texts)
    if (loaded.labelSizes.count(key) == 0) return "label \"" + Short(key) + "\" has no size";
  if (loaded.icons != t.icons) return "the icons differ";
  if (loaded.actionLabels != t.actions) return "the action labels differ";
  return std::string();
}

std::string CompareLog(const TestSupport::LogCapture& log, const Tables& t) {
  const std::size_t warnings = log.Count("W: ");
  const std::size_t named = log.Count(std::string("\"") + k_fileName + "\"");
  if (log.Count("E: ") != 0) return "an error: " + log.Text().substr(0, 300);
  if (t.damaged && (warnings != 1 || named != 1)) return "a damaged table gave: " + log.Text().substr(0, 300);
  if (!t.damaged && warnings != 0) return "a table that parses gave: " + log.Text().substr(0, 300);
  return std::string();
}

// The children's tallies: copies that keep every entry of the shipped
// table, copies that lose some (each input is one of the two), and copies
// the parser gave up on.
enum Kind : std::size_t { k_complete, k_partial, k_damaged, k_kinds };

// Loads inputs[first, first + count) and compares, in a child.
int CheckInputs(const std::vector<std::string>& inputs, std::size_t first, std::size_t count) {
  TestSupport::LogCapture log;
  const std::size_t full = WalkTree(ShippedTable()).Entries();
  return TestSupport::CheckBatch(first, count, k_kinds, [&](std::size_t i, std::vector<int>& tally) {
    log.Clear();
    ControllerConstants loaded;
    loaded.LoadTables(inputs[i], k_fileName);
    const Tables expected = WalkTree(inputs[i]);
    std::string problem = Compare(loaded, expected);
    if (problem.empty()) problem = CompareLog(log, expected);
    tally[expected.Entries() == full ? k_complete : k_partial] += 1;
    tally[k_damaged] += expected.damaged ? 1 : 0;
    return problem;
  });
}

TEST(ControllerConstantsFuzzTest, CutAndFlippedCopiesKeepWhatParses) {
  const std::string original = ShippedTable();
  ASSERT_GT(original.size(), 1000u);
  const std::vector<std::string> inputs = TestSupport::CutAndFlippedCopies(original, k_cuts, k_flips, 20240607);
  const TestSupport::BatchOutcome outcome = TestSupport::RunBatchesInChildren(
      {.inputs = inputs.size(), .cuts = k_cuts, .batch = 100, .kinds = k_kinds},
      [&](std::size_t first, std::size_t count) { return CheckInputs(inputs, first, count); });
  EXPECT_EQ(outcome.failures, 0);
  // Every road was taken: copies that keep every entry, copies that lose
  // some, and copies the parser gave up on.
  EXPECT_GT(outcome.tally[k_complete], 0);
  EXPECT_GT(outcome.tally[k_partial], 0);
  EXPECT_GT(outcome.tally[k_damaged], 0);
}

// The comparison is not blind: tables that lost one entry, or hold a
// constant one bit off, are told apart from the tree; so is a damaged load
// without its warning.
TEST(ControllerConstantsFuzzTest, TheTreeComparisonSeesOneLostEntry) {
  const std::string original = ShippedTable();
  const Tables expected = WalkTree(original);
  ASSERT_FALSE(expected.damaged);
  ASSERT_FALSE(expected.constants.empty());
  ASSERT_FALSE(expected.texts.empty());
  ASSERT_FALSE(expected.actions.empty());
  ControllerConstants loaded;
  loaded.LoadTables(original, k_fileName);
  ASSERT_EQ(Compare(loaded, expected), "");

  const auto damage = [&](const auto& change) {
    ControllerConstants copy;
    copy.LoadTables(original, k_fileName);
    change(copy);
    return Compare(copy, expected);
  };
  EXPECT_NE(damage([](ControllerConstants& c) { c.constants.erase(c.constants.begin()); }), "");
  EXPECT_NE(damage([](ControllerConstants& c) {
              float& x = c.constants.begin()->second.x;
              std::uint32_t bits = 0;
              std::memcpy(&bits, &x, sizeof bits);
              bits ^= 1u;
              std::memcpy(&x, &bits, sizeof bits);
            }),
            "");
  EXPECT_NE(damage([](ControllerConstants& c) { c.labelTexts.begin()->second += "x"; }), "");
  EXPECT_NE(damage([](ControllerConstants& c) { c.labelSizes.erase(c.labelSizes.begin()); }), "");
  EXPECT_NE(damage([](ControllerConstants& c) { c.actionLabels.erase(c.actionLabels.begin()); }), "");

  TestSupport::LogCapture log;
  const Tables cut = WalkTree(original.substr(0, original.size() / 2));
  ASSERT_TRUE(cut.damaged);
  EXPECT_NE(CompareLog(log, cut), "");
}

}  // namespace
