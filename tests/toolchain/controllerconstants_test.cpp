// The controller label tables against scripts/constants_oracle.py: the
// script writes the tables with Python's xml.etree and reads them back with
// its own model of the loading rules; the label sizes come from the text
// engine's FreeType oracle (tests/vfframework/scripts/text_oracle.py) in the
// "ControllerLabel" style of the application's fonts.xml. Then the whole
// load through the engine's file system: the label template and the
// 400 x 88 render target, a missing table (one warning), tables at and
// above the size cap, and the shipped files out of the build's data.vf.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <malloc.h>

#include <GL/glew.h>
#include <pugixml.hpp>

#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/residentmemory.h"
#include "support/testfiles.h"
#include "toolchain/toolfactory/controllerconstants.h"
#include "vfframework/textoracletestsupport.h"
#include "vfframework/vffbo.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/resourcexml.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftextengine/textpipeline.h"

namespace {

namespace fs = std::filesystem;
using TextTestSupport::Json;

constexpr const char* k_tableFile = "ControllerConstants.xml";
constexpr const char* k_systemFonts = "/usr/share/fonts/truetype/dejavu/";

struct LabelStyle {
  int height = 0;
  int stroke = 0;
  int shadow = 0;
};

// Starts the text engine as the application does from fonts.xml (its
// typefaces under fonts/, its styles in order). A fonts.xml without
// "ControllerLabel" gets the style appended as the file would give it.
LabelStyle StartTextEngine(const std::string& fontsXml) {
  pugi::xml_document document;
  EXPECT_TRUE(document.load_buffer(fontsXml.data(), fontsXml.size())) << "fonts.xml does not parse";
  static const char* const k_slots[4] = {"styleNone", "styleBold", "styleItalic", "styleBoldItalic"};
  std::vector<TypefaceEntry> typefaces;
  for (const pugi::xml_node& typeface : document.child("typefaces").children("typeface")) {
    TypefaceEntry entry;
    for (int slot = 0; slot < 4; ++slot) {
      const pugi::xml_node element = typeface.child(k_slots[slot]);
      if (element) entry.files[slot] = std::string("fonts/") + element.attribute("value").value();
    }
    typefaces.push_back(entry);
  }
  TextEngine& engine = TextEngine::GetInstance();
  engine.Init(typefaces);
  engine.SetDPI(72, 72);
  engine.SetScreenSize({1280, 1024});
  LabelStyle label;
  bool found = false;
  for (const pugi::xml_node& style : document.child("styles").children("style")) {
    const LabelStyle s{style.child("height").attribute("value").as_int(),
                       style.child("stroke").attribute("value").as_int(),
                       style.child("shadow").attribute("value").as_int()};
    const std::string name = style.attribute("name").value();
    engine.AddFontStyle(name, s.height, s.stroke, s.shadow);
    if (name == "ControllerLabel" && !found) {
      label = s;
      found = true;
    }
  }
  if (!found) {
    label = {20, 0, 0};
    engine.AddFontStyle("ControllerLabel", label.height, label.stroke, label.shadow);
  }
  EXPECT_GT(engine.GetFontStyle("ControllerLabel"), 0);
  return label;
}

std::string SourceFontsXml() { return TestSupport::ReadFileBytes(fs::path(VOXMIRA_RESOURCES_DIR) / "fonts/fonts.xml"); }

std::string OracleCommand(const std::vector<std::string>& arguments) {
  std::string command = std::string(VOXMIRA_PYTHON) + " " +
                        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/constants_oracle.py");
  for (const std::string& argument : arguments) command += " " + TestSupport::ShellQuote(argument);
  return command;
}

// The Python-written tables, by file name.
std::vector<std::string> WriteTables(const fs::path& dir) {
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(OracleCommand({"write", dir.string()}), &output), 0) << output;
  return TestSupport::NonEmptyLines(output);
}

// What the model says loading each file must give, by path.
class Expectations {
 public:
  Expectations(const std::vector<fs::path>& files, const LabelStyle& style) {
    std::vector<std::string> arguments = {"expect", VOXMIRA_TEXT_ORACLE, std::to_string(style.height),
                                          std::to_string(style.stroke), std::to_string(style.shadow)};
    for (const fs::path& file : files) arguments.push_back(file.string());
    const int status = TestSupport::RunCommand(OracleCommand(arguments), &m_output);
    if (status != 0) throw std::runtime_error("constants_oracle.py failed: " + m_output.substr(0, 2000));
    m_json = TextTestSupport::JsonReader(m_output).Read();
  }
  const Json& For(const fs::path& file) const { return m_json["files"][file.string()]; }

 private:
  std::string m_output;
  Json m_json;
};

std::uint32_t Bits(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::string Show(const glm::vec4& v) {
  std::ostringstream out;
  out << "(" << v.x << ", " << v.y << ", " << v.z << ", " << v.w << ")";
  return out.str();
}

// One table against the model's: as many entries, and each entry the
// model gives there, held to it by `expectSame(key, loaded value, model's)`.
template <class Table, class ExpectSame>
void ExpectEntriesMatch(const Table& loaded, const Json& expected, const char* what, ExpectSame expectSame) {
  EXPECT_EQ(loaded.size(), expected.size()) << what;
  for (const auto& [key, want] : expected.fields) {
    const auto found = loaded.find(key);
    if (found == loaded.end()) {
      ADD_FAILURE() << what << " \"" << key << "\" missing";
      continue;
    }
    expectSame(key, found->second, want);
  }
}

// Every table against the model's: same keys, same values; the vec4s bit
// for bit (any NaN matching any NaN).
void ExpectTablesMatch(const ControllerConstants& loaded, const Json& expected) {
  const Json& constants = expected["constants"];
  ExpectEntriesMatch(loaded.constants, constants, "constant",
                     [](const std::string& key, const glm::vec4& got, const Json& want) {
                       for (int c = 0; c < 4; ++c) {
                         const auto wantBits = static_cast<std::uint32_t>(want[static_cast<std::size_t>(c)].number);
                         float wantValue = 0.0f;
                         std::memcpy(&wantValue, &wantBits, sizeof wantValue);
                         if (std::isnan(wantValue) && std::isnan(got[c])) continue;
                         EXPECT_EQ(Bits(got[c]), wantBits) << "constant \"" << key << "\" component " << c << ": "
                                                           << Show(got) << ", expected " << wantValue;
                       }
                     });
  for (const auto& [key, value] : loaded.constants)
    EXPECT_TRUE(constants.fields.count(key)) << "constant \"" << key << "\" = " << Show(value) << " not in the file";

  ExpectEntriesMatch(loaded.labelTexts, expected["texts"], "label text",
                     [](const std::string& key, const std::string& got, const Json& want) {
                       EXPECT_EQ(got, want.text) << "label text \"" << key << "\"";
                     });
  ExpectEntriesMatch(loaded.labelSizes, expected["sizes"], "label size",
                     [](const std::string& key, const auto& got, const Json& want) {
                       EXPECT_EQ(got.x, want[0].Int()) << "width of \"" << key << "\"";
                       EXPECT_EQ(got.y, want[1].Int()) << "height of \"" << key << "\"";
                     });
  ExpectEntriesMatch(loaded.icons, expected["icons"], "icon",
                     [](const std::string& key, const std::string& got, const Json& want) {
                       EXPECT_EQ(got, want.text) << "icon \"" << key << "\"";
                     });
  const Json& actions = expected["actions"];
  ExpectEntriesMatch(loaded.actionLabels, actions, "action label",
                     [](const std::string& key, const auto& got, const Json& want) {
                       EXPECT_EQ(got.first, want[0].text) << "action of \"" << key << "\"";
                       EXPECT_EQ(got.second, want[1].text) << "description of \"" << key << "\"";
                     });
  for (const auto& [key, value] : loaded.actionLabels)
    EXPECT_TRUE(actions.fields.count(key)) << "action label \"" << key << "\" = (" << value.first << ", "
                                           << value.second << ") not expected";
}

glm::ivec4 ColourOf(const Json& expected) {
  const Json& c = expected["fontColour"];
  return {c[0].Int(), c[1].Int(), c[2].Int(), c[3].Int()};
}

// The measurement was given this colour: laying each text out again with
// it finds the layout the load left in the pipeline's cache (which keys
// layouts by colour) rather than adding one.
void ExpectMeasuredWithColour(const ControllerConstants& loaded, const glm::ivec4& colour) {
  TextEngine& engine = TextEngine::GetInstance();
  TextPipeline& pipeline = engine.GetPipeline();
  for (const auto& [key, text] : loaded.labelTexts) {
    const std::size_t before = pipeline.GetLayoutCacheSize();
    pipeline.Layout(text, colour, loaded.labelFontStyle, engine.GetDPI().x, engine.GetDPI().y, true, false, false);
    EXPECT_EQ(pipeline.GetLayoutCacheSize(), before)
        << "\"" << key << "\" was not measured with the colour " << Show(glm::vec4(colour));
  }
}

// The label template with its two labels and the 400 x 88 render target,
// as the load made them.
void ExpectTemplateAndTarget(const ControllerConstants& loaded, const TestSupport::LogCapture& log) {
  ASSERT_NE(loaded.labelTemplate, nullptr) << log.Text();
  for (const char* label : {"Action", "Description"})
    EXPECT_NE(dynamic_cast<VF::GUI::Label*>(loaded.labelTemplate->FindChild(label)), nullptr) << label;
  ASSERT_NE(loaded.labelTarget, nullptr);
  int width = 0;
  int height = 0;
  loaded.labelTarget->GetSize(width, height);
  EXPECT_EQ(width, 400);
  EXPECT_EQ(height, 88);
}

class ControllerConstantsTest : public TestSupport::GlTest {
 protected:
  // A resource folder of the test's own: the DejaVu faces fonts.xml names,
  // and a label template holding the two labels.
  void SetUp() override {
    GlTest::SetUp();
    fs::create_directories(m_resources / "fonts");
    for (const char* face : TextTestSupport::k_fontFiles)
      fs::create_symlink(fs::path(k_systemFonts) / face, m_resources / "fonts" / face);
    fs::create_directories(m_resources / "Menus");
    TestSupport::WriteFileBytes(m_resources / "Menus" / ControllerConstants::k_templateFile, k_template);
    VF::FileSystem::AddResourcesSearchPath(m_resources.Path());
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    m_style = StartTextEngine(SourceFontsXml());
  }
  void TearDown() override {
    TextEngine::GetInstance().Free();
    GlTest::TearDown();
  }

  static constexpr const char* k_template =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<buttonLabel>\n"
      "  <body name=\"ButtonLabel\" class=\"Static\">\n"
      "    <element name=\"Action\" class=\"Label\" text=\"\"/>\n"
      "    <element name=\"Description\" class=\"Label\" text=\"\"/>\n"
      "  </body>\n"
      "</buttonLabel>\n";

  TestSupport::TempDir m_resources;
  TestSupport::TempDir m_tables;
  LabelStyle m_style;
};

// Each Python-written table loaded from its text: every map as the model
// of the rules gives it, the sizes as FreeType measures the texts, the
// measurement given "font_color" truncated, and a warning only for a file
// whose root is not "constants".
TEST_F(ControllerConstantsTest, WrittenTablesHoldWhatTheModelSays) {
  const std::vector<std::string> names = WriteTables(m_tables.Path());
  ASSERT_FALSE(names.empty());
  std::vector<fs::path> files;
  for (const std::string& name : names) files.push_back(m_tables / name);
  const Expectations expectations(files, m_style);

  // The colours the issue names, checked on the model's side too.
  const std::map<std::string, glm::ivec4> k_colours = {{"fontcolour_255.xml", {255, 255, 255, 255}},
                                                       {"fontcolour_fraction.xml", {0, 0, 0, 1}},
                                                       {"fontcolour_negative.xml", {-3, 300, 0, 2}},
                                                       {"fontcolour_absent.xml", {0, 0, 0, 0}}};
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    SCOPED_TRACE(name);
    const Json& expected = expectations.For(file);
    const auto colour = k_colours.find(name);
    if (colour != k_colours.end()) {
      ASSERT_EQ(ColourOf(expected), colour->second);
    }

    TextEngine::GetInstance().GetPipeline().ClearLayoutCache();
    TestSupport::LogCapture log;
    ControllerConstants loaded;
    loaded.LoadTables(TestSupport::ReadFileBytes(file), name);
    ExpectTablesMatch(loaded, expected);
    ExpectMeasuredWithColour(loaded, ColourOf(expected));
    if (name == "other_root.xml") {
      EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
      EXPECT_TRUE(log.Has("\"other_root.xml\" has no \"constants\" element")) << log.Text();
    } else {
      EXPECT_EQ(log.Count("W: "), 0u) << log.Text();
    }
    EXPECT_EQ(log.Count("E: "), 0u) << log.Text();
  }
}

// The cases the loader must get right whatever the model says, written
// out: a fixed entry wins over the file, an empty action is not stored,
// the offset wins over a colour of one key and a component over a device.
TEST_F(ControllerConstantsTest, FixedEntriesAndCollisionsOfTheRulesTable) {
  ASSERT_FALSE(WriteTables(m_tables.Path()).empty());
  ControllerConstants loaded;
  loaded.LoadTables(TestSupport::ReadFileBytes(m_tables / "rules.xml"), "rules.xml");
  using Pair = std::pair<std::string, std::string>;
  const std::map<std::string, Pair> k_actions = {
      {"CountingTool_menu_str_10", {"Hold", "Voice Command"}},
      {"CountingTool_mic_str0", {"Hold", "Voice Command"}},
      {"CountingTool_menu_str_00", {"Press", "Menu"}},
      {"CountingTool_grip_str_00", {"Press", "Switch Tool"}},
      {"CountingTool_face_str0", {"Press", "Switch Tool"}},
      {"EmptyTool_menu_str_10", {"Hold", "Voice Command"}},
      {"CountingTool_grip_str_07", {"Squeeze", "Kept: another state"}},
      {"CountingTool_dial_str_00", {"Turn", "Later wins"}},
      {"CountingTool_trigger_str_01", {"Press", "Erase Point"}},
  };
  for (const auto& [key, want] : k_actions) {
    const auto found = loaded.actionLabels.find(key);
    ASSERT_NE(found, loaded.actionLabels.end()) << key;
    EXPECT_EQ(found->second, want) << key;
  }
  EXPECT_EQ(loaded.actionLabels.count("CountingTool_trigger_str_10"), 0u);
  EXPECT_EQ(loaded.actionLabels.count("CountingTool_dial_str_10"), 0u);
  EXPECT_EQ(loaded.labelTexts.at("CountingTool_trigger_str0"), "Place Point Again");
  EXPECT_EQ(loaded.labelTexts.at("CountingTool_trigger_str2"), "Teleport");
  EXPECT_EQ(loaded.constants.at("oculus_r_clash"), glm::vec4(5, 6, 7, 8));
  EXPECT_EQ(loaded.constants.at("radialMenu_up_offset"), glm::vec4(1, 2, 3, 4));
  EXPECT_EQ(loaded.constants.at("vive_trigger_offset"), glm::vec4(9, 9, 9, 9));
  EXPECT_EQ(loaded.constants.at("vive_dial_offset"), glm::vec4(1, 0, 3, 4));
  EXPECT_EQ(loaded.constants.at("radialMenu_center_offset"), glm::vec4(0.5f, -0.25f, 0, 0));
  EXPECT_TRUE(std::isnan(loaded.constants.at("vive_grip_offset").x));
  EXPECT_EQ(loaded.constants.count("second_section"), 0u);
  EXPECT_EQ(loaded.icons.at("menu_icon"), "menu_icon_later.pvr");
}

struct LoadCase {
  const char* what;
  // The table's bytes; none for a missing file.
  std::function<void(const fs::path&)> write;
  bool loads;            // the tables hold the written table
  const char* warning;   // what the one warning says, or null for none
};

// The whole load from the resource folder: the template with its two
// labels and the 400 x 88 target every time; the tables from a table
// file that is there and within the cap, and one warning naming the file
// when it is missing, empty or above the cap, which is refused unread.
TEST_F(ControllerConstantsTest, LoadThroughTheFileSystem) {
  ASSERT_FALSE(WriteTables(m_tables.Path()).empty());
  const fs::path rules = m_tables / "rules.xml";
  const Expectations expectations({rules}, m_style);
  const std::string rulesBytes = TestSupport::ReadFileBytes(rules);
  const std::size_t cap = ControllerConstants::k_maxFileBytes;
  ASSERT_EQ(cap, std::size_t{16} << 20);
  const fs::path table = m_resources / k_tableFile;
  const std::vector<LoadCase> cases = {
      {"missing", [](const fs::path&) {}, false, "W: The controller label table \"ControllerConstants.xml\" is missing"},
      {"one byte above the cap",
       [&](const fs::path& p) {
         TestSupport::WriteFileBytes(p, rulesBytes + std::string(cap + 1 - rulesBytes.size(), ' '));
       },
       false, "W: The controller label table \"ControllerConstants.xml\" is 16777217 bytes, more than the 16777216"},
      {"sparse, a megabyte above the cap",
       [&](const fs::path& p) {
         { std::ofstream(p, std::ios::binary | std::ios::trunc); }
         fs::resize_file(p, cap + (std::size_t{1} << 20));
       },
       false, "W: The controller label table \"ControllerConstants.xml\" is 17825792 bytes"},
      {"empty", [](const fs::path& p) { TestSupport::WriteFileBytes(p, ""); }, false,
       "W: The controller label table \"ControllerConstants.xml\" is damaged"},
      {"present", [&](const fs::path& p) { TestSupport::WriteFileBytes(p, rulesBytes); }, true, nullptr},
      {"padded to the cap",
       [&](const fs::path& p) { TestSupport::WriteFileBytes(p, rulesBytes + std::string(cap - rulesBytes.size(), ' ')); },
       true, nullptr},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(table);
    c.write(table);
    TextEngine::GetInstance().GetPipeline().ClearLayoutCache();
    TestSupport::LogCapture log;
    ControllerConstants loaded;
    // Freed memory of the cases before goes back to the system, and the
    // peak starts at what the process holds now.
    malloc_trim(0);
    const TestSupport::ResidentGrowth growth;
    loaded.Load();
    const long growthKiB = growth.KiB();

    ASSERT_NO_FATAL_FAILURE(ExpectTemplateAndTarget(loaded, log));

    if (c.loads) {
      ExpectTablesMatch(loaded, expectations.For(rules));
    } else {
      EXPECT_TRUE(loaded.constants.empty() && loaded.labelTexts.empty() && loaded.labelSizes.empty() &&
                  loaded.icons.empty() && loaded.actionLabels.empty());
    }
    if (c.warning != nullptr) {
      EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
      EXPECT_TRUE(log.Has(c.warning)) << log.Text();
    } else {
      EXPECT_EQ(log.Count("W: "), 0u) << log.Text();
    }
    EXPECT_EQ(log.Count("E: "), 0u) << log.Text();
    if (std::strstr(c.what, "above") != nullptr) {
      EXPECT_LT(growthKiB, 4 * 1024) << "the refused table was read into memory";
    }
    if (std::strstr(c.what, "cap") != nullptr && c.loads) {
      EXPECT_GT(growthKiB, 15 * 1024) << "the table at the cap was not read";
    }
  }
}

// The render target as GL sees it: a complete framebuffer whose colour
// image is a 400 x 88 texture and which has no depth image; a clear of it
// reads back whole.
TEST_F(ControllerConstantsTest, TheRenderTargetIs400By88WithoutDepth) {
  ControllerConstants loaded;
  loaded.Load();
  ASSERT_NE(loaded.labelTarget, nullptr);
  loaded.labelTarget->Bind();
  EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  GLint type = -1;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                        &type);
  EXPECT_EQ(type, GL_NONE);
  GLint colourName = 0;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                        &colourName);
  ASSERT_NE(colourName, 0);
  GLint width = 0;
  GLint height = 0;
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(colourName));
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(width, 400);
  EXPECT_EQ(height, 88);
  glViewport(0, 0, 400, 88);
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  const std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, 400, 88);
  ASSERT_EQ(pixels.size(), 400u * 88u * 4u);
  std::size_t green = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 4) green += pixels[i] == 0 && pixels[i + 1] == 255;
  EXPECT_EQ(green, 400u * 88u);
  loaded.labelTarget->UnbindAll();
}

// The application's own files out of data.vf: the shipped table loads
// without a message into what the model reads from the same bytes, and the
// shipped template has the two labels.
class ShippedConstantsTest : public TestSupport::GlTest {};

TEST_F(ShippedConstantsTest, TheShippedTableAndTemplateLoad) {
  ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
  // The template's panels take their programs from the archive.
  ShaderManager::GetInstance().SetShaderFolder("shaders/");
  const VF::FileHandle fontsFile = VF::FileSystem::OpenFile("fonts/fonts.xml");
  ASSERT_TRUE(fontsFile.Valid());
  const LabelStyle style = StartTextEngine(fontsFile.ReadAll());
  GUILoader::GetInstance().SetGUIDirectory("Menus/");

  const fs::path source = fs::path(VOXMIRA_RESOURCES_DIR) / k_tableFile;
  ASSERT_TRUE(fs::exists(source));
  const VF::FileHandle packed = VF::FileSystem::OpenFile(k_tableFile);
  ASSERT_TRUE(packed.Valid());
  ASSERT_EQ(packed.ReadAll(), TestSupport::ReadFileBytes(source)) << "data.vf holds another table than the tree";
  const Expectations expectations({source}, style);
  const Json& expected = expectations.For(source);
  ASSERT_TRUE(expected["parsed"].boolean);

  TestSupport::LogCapture log;
  ControllerConstants loaded;
  loaded.Load();
  EXPECT_EQ(log.Count("W: "), 0u) << log.Text();
  EXPECT_EQ(log.Count("E: "), 0u) << log.Text();
  ExpectTablesMatch(loaded, expected);
  ExpectMeasuredWithColour(loaded, ColourOf(expected));
  EXPECT_FALSE(loaded.constants.empty());
  EXPECT_FALSE(loaded.labelTexts.empty());
  EXPECT_FALSE(loaded.actionLabels.empty());
  EXPECT_FALSE(loaded.icons.empty());
  for (const auto& [key, size] : loaded.labelSizes) {
    if (!loaded.labelTexts.at(key).empty()) {
      EXPECT_GT(size.x, 5) << key;
    }
  }
  ASSERT_NO_FATAL_FAILURE(ExpectTemplateAndTarget(loaded, log));
  TextEngine::GetInstance().Free();
}

}  // namespace
