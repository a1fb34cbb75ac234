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
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "support/childprocess.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "toolchain/toolfactory/controllerconstants.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ForkRun;
using TestSupport::RunForked;

constexpr const char* k_fileName = "ControllerConstants.xml";
constexpr int k_cuts = 1000;
constexpr int k_flips = 1000;
constexpr std::size_t k_batch = 100;
constexpr int k_passed = 10;
constexpr int k_mismatch = 30;
// A load needs a few megabytes; a loop that allocates without end does not
// stay under this.
constexpr long k_childMemoryKiB = 1L << 20;

std::string ShippedTable() { return TestSupport::ReadFileBytes(fs::path(VOXMIRA_RESOURCES_DIR) / k_fileName); }

bool SanitizerSpoke(const std::string& err) {
  return err.find("Sanitizer") != std::string::npos || err.find("runtime error") != std::string::npos;
}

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

// Loads inputs[first, first + count); the first few mismatches and a
// tally (complete, partial, damaged) on standard error.
int CheckInputs(const std::vector<std::string>& inputs, std::size_t first, std::size_t count) {
  TestSupport::LogCapture log;
  const std::size_t full = WalkTree(ShippedTable()).Entries();
  int mismatches = 0;
  int complete = 0;
  int partial = 0;
  int damaged = 0;
  for (std::size_t i = first; i < first + count && i < inputs.size(); ++i) {
    log.Clear();
    ControllerConstants loaded;
    loaded.LoadTables(inputs[i], k_fileName);
    const Tables expected = WalkTree(inputs[i]);
    std::string problem = Compare(loaded, expected);
    if (problem.empty()) problem = CompareLog(log, expected);
    if (!problem.empty() && ++mismatches <= 5) std::fprintf(stderr, "input %zu: %s\n", i, problem.c_str());
    (expected.Entries() == full ? complete : partial) += 1;
    damaged += expected.damaged ? 1 : 0;
  }
  std::fprintf(stderr, "tally %d %d %d\n", complete, partial, damaged);
  return mismatches == 0 ? k_passed : k_mismatch;
}

std::vector<std::string> CutAndFlippedCopies(const std::string& original) {
  std::vector<std::string> inputs;
  for (int i = 0; i < k_cuts; ++i) inputs.push_back(original.substr(0, original.size() * i / k_cuts));
  std::mt19937 random(20240607);
  for (int i = 0; i < k_flips; ++i) {
    std::string bytes = original;
    const std::size_t at = random() % bytes.size();
    // Any other value, NUL and high bytes included.
    bytes[at] = static_cast<char>(static_cast<unsigned char>(bytes[at]) ^ (1 + random() % 255));
    inputs.push_back(std::move(bytes));
  }
  return inputs;
}

TEST(ControllerConstantsFuzzTest, CutAndFlippedCopiesKeepWhatParses) {
  const std::string original = ShippedTable();
  ASSERT_GT(original.size(), 1000u);
  const std::vector<std::string> inputs = CutAndFlippedCopies(original);
  TestSupport::TempDir dir;
  const fs::path errors = dir / "child.err";
  int complete = 0;
  int partial = 0;
  int damaged = 0;
  int failures = 0;
  for (std::size_t first = 0; first < inputs.size(); first += k_batch) {
    const ForkRun child = RunForked([&] { return CheckInputs(inputs, first, k_batch); }, 300, errors);
    const std::string err = TestSupport::ReadFileBytes(errors);
    int c = 0;
    int p = 0;
    int d = 0;
    const std::size_t tally = err.rfind("tally ");
    if (tally != std::string::npos) std::sscanf(err.c_str() + tally, "tally %d %d %d", &c, &p, &d);
    const bool ok = child.exited && child.code == k_passed && !SanitizerSpoke(err) &&
                    child.maxResidentKiB < k_childMemoryKiB && c + p == int(k_batch);
    if (ok) {
      complete += c;
      partial += p;
      damaged += d;
      continue;
    }
    ++failures;
    if (child.exited && child.code == k_mismatch && !SanitizerSpoke(err)) {
      ADD_FAILURE() << "inputs " << first << " to " << first + k_batch - 1 << ":\n" << err;
      continue;
    }
    // A crash, a hang or a sanitizer report: find the input.
    for (std::size_t i = first; i < first + k_batch && i < inputs.size(); ++i) {
      const ForkRun single = RunForked([&] { return CheckInputs(inputs, i, 1); }, 60, errors);
      const std::string singleErr = TestSupport::ReadFileBytes(errors);
      if (!single.exited || single.code != k_passed || SanitizerSpoke(singleErr)) {
        ADD_FAILURE() << "input " << i << " (" << (i < std::size_t{k_cuts} ? "cut" : "flipped")
                      << "): " << single.Describe() << ", peak " << single.maxResidentKiB << " KiB\n"
                      << singleErr;
        break;
      }
    }
  }
  EXPECT_EQ(failures, 0);
  // Every road was taken: copies that keep every entry, copies that lose
  // some, and copies the parser gave up on.
  EXPECT_GT(complete, 0);
  EXPECT_GT(partial, 0);
  EXPECT_GT(damaged, 0);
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
