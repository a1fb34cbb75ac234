// The narrator panel's recordings browser, built from the shipped
// "NarratorToolMenu.xml" and "NarratorToolButtonTemplate.xml" on a full
// Core over library trees that narrator_model.py writes (narrations through
// the independent layout code of narration_file.py, the indices with json),
// against that script's model of the browser over the same files: each
// row's kept children, action, argument, label, top and highlight, the
// scroll length and snap, and the highlight the rebuild leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <json/json.h>

#include "support/jsontext.h"
#include "toolchain/support/narratorpaneltest.h"

namespace {

using namespace NarratorPanel;

Json::Value Strings(std::initializer_list<const char*> items) {
  Json::Value list(Json::arrayValue);
  for (const char* item : items) list.append(item);
  return list;
}

Json::Value Narration(const std::string& path, std::initializer_list<const char*> projects) {
  Json::Value n(Json::objectValue);
  n["path"] = path;
  n["projects"] = Strings(projects);
  return n;
}

Json::Value Place(const std::string& path, int index) {
  Json::Value p(Json::arrayValue);
  p.append(path);
  p.append(index);
  return p;
}

Json::Value Presentation(const std::string& file, const std::string& parent) {
  Json::Value p(Json::objectValue);
  p["file"] = file;
  p["parent"] = parent;
  return p;
}

// The common tree: a folder "Lectures" holding two narrations, a
// narration and a learning module of one stem beside it, a learning module
// of its own, a narration named after projects A and D and one after D
// only; presentations Beta, alpha and folder Zeta (with one inside).
Json::Value CommonTree() {
  Json::Value t(Json::objectValue);
  t["folders"] = Strings({"narration/Lectures"});
  t["narrations"].append(Narration("narration/Lectures/Lecture.vxn", {"A"}));
  t["narrations"].append(Narration("narration/Lectures/Zoo.vxn", {"B"}));
  t["narrations"].append(Narration("narration/x.vxn", {"C"}));
  t["narrations"].append(Narration("narration/AD.vxn", {"A", "D"}));
  t["narrations"].append(Narration("narration/D only.vxn", {"D"}));
  t["modules"] = Strings({"narration/x.vxa", "narration/Module.vxa"});
  // Places out of listing order, and a repeated one (rows of one place
  // keep the index's order).
  t["index"].append(Place("narration/Lectures", 2));
  t["index"].append(Place("narration/Lectures/Zoo.vxn", 0));
  t["index"].append(Place("narration/Lectures/Lecture.vxn", 1));
  t["index"].append(Place("narration/x.vxa", 0));
  t["index"].append(Place("narration/x.vxn", 3));
  t["index"].append(Place("narration/AD.vxn", 0));
  t["index"].append(Place("narration/D only.vxn", 4));
  t["index"].append(Place("narration/Module.vxa", 1));
  t["presentationFolders"] = Strings({"Zeta"});
  t["presentations"].append(Presentation("Beta.vxp", ""));
  t["presentations"].append(Presentation("alpha.vxp", ""));
  t["presentations"].append(Presentation("Inside.vxp", "Zeta"));
  return t;
}

struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> events;  // sent before the rebuild
  bool filter = false;
  bool torch = false;
  const char* highlighted = "";
  bool presentationSelected = false;
  bool attach = false;
  // Only folders in the presentation library's top.
  bool foldersOnly = false;
};

class NarratorListTest : public NarratorPanelTest {};

TEST_F(NarratorListTest, TheRowsFollowTheModelOfTheLibrariesInEveryFolderAndMode) {
  const std::vector<Case> cases = {
      {"both roots expanded", {}},
      {"Scenes collapsed", {{"narration_rootfolder", "narration"}}},
      {"Narrations collapsed", {{"presentation_rootfolder", ""}}},
      {"inside narration/Lectures", {{"narration_subfolder", "narration/Lectures"}}},
      {"inside a presentation folder", {{"presentation_subfolder", "Zeta"}}},
      {"back out of Lectures", {{"narration_subfolder", "narration/Lectures"}, {"previous_dir", ""}}},
      {"torch mode gives scene rows rename buttons", {}, false, true},
      {"filter with A current and B attached", {}, true, false, "", false, true},
      {"filter keeps a highlight it finds", {}, true, false, "AD", false, true},
      {"a highlighted scene", {}, false, false, "x"},
      {"a highlighted presentation", {}, false, false, "alpha", true},
      {"a presentation group of folders only", {}, false, false, "", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value tree = CommonTree();
    if (c.foldersOnly) {
      tree["presentations"] = Json::Value(Json::arrayValue);
      tree["presentations"].append(Presentation("Inside.vxp", "Zeta"));
    }
    WriteLibraries(tree);
    m_hands.clear();
    m_core->SetAttachedProject(nullptr);
    m_core->SetProject(nullptr);
    NamedProject("A");
    if (c.attach) NamedProject("B", true);
    m_core->SetTorchMode(c.torch);
    ResetSelection();
    NarratorToolMenuHandler::s_filterOpenedProjects = c.filter;
    m_player->SetNameHighlightedInToolMenus(c.highlighted);
    NarratorToolMenuHandler::s_presentationSelected = c.presentationSelected;
    Hand& h = MakeNarratorHand(true);
    for (const auto& [action, argument] : c.events) h.Send(action, argument);
    // What the model starts from: the handler's folders and groups.
    Json::Value request(Json::objectValue);
    request["base"] = ProgramData().string();
    request["narrationFolder"] = h.menu->GetNarrationFolder().string();
    request["presentationFolder"] = h.menu->GetPresentationFolder().string();
    bool scenesOpen = true, narrationsOpen = true;
    for (const auto& [action, argument] : c.events) {
      if (action == "narration_rootfolder") scenesOpen = !scenesOpen;
      if (action == "presentation_rootfolder") narrationsOpen = !narrationsOpen;
    }
    request["scenesOpen"] = scenesOpen;
    request["narrationsOpen"] = narrationsOpen;
    request["filter"] = c.filter;
    request["torch"] = c.torch;
    request["current"] = "A";
    request["attached"] = c.attach ? "B" : "";
    request["highlighted"] = c.highlighted;
    request["presentationSelected"] = c.presentationSelected;
    const Json::Value want = TestSupport::RunScriptOracle("narrator_model.py", "rows", request);

    h.menu->RebuildRecordingsList();
    const Json::Value got = Rows(h);
    ASSERT_EQ(got.size(), want["rows"].size()) << TestSupport::CompactJson(got) << "\n"
                                               << TestSupport::CompactJson(want["rows"]);
    for (Json::ArrayIndex i = 0; i < got.size(); ++i) {
      SCOPED_TRACE("row " + std::to_string(i));
      const Json::Value& w = want["rows"][i];
      EXPECT_EQ(got[i]["keep"], w["keep"]) << TestSupport::CompactJson(got[i]);
      EXPECT_EQ(got[i]["action"], w["action"]);
      EXPECT_EQ(got[i]["argument"], w["argument"]);
      EXPECT_EQ(got[i]["label"], w["label"]);
      EXPECT_EQ(got[i]["top"].asFloat(), w["top"].asFloat());
      EXPECT_EQ(got[i]["highlight"], w["highlight"]);
      EXPECT_EQ(got[i]["rename"], w["rename"]);
    }
    EXPECT_EQ(ScrollLength(h), want["scrollLength"].asFloat());
    auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(h.Find("recordings_scrollwindow"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->GetSnapStep(), 75.0f);
    EXPECT_EQ(m_player->GetNameHighlightedInToolMenus(), want["highlighted"].asString());
    EXPECT_EQ(NarratorToolMenuHandler::s_presentationSelected, want["presentationSelected"].asBool());
    m_core->SetTorchMode(false);
  }
}

// The groups' layout as the browser's own numbers say it, beside the
// model: the header of "Scenes" at 0, its rows 85 apart, then the
// "Narrations" header; folders first, then files, case ignored.
TEST_F(NarratorListTest, TheRootListsScenesThenNarrationsInTheirOrders) {
  WriteLibraries(CommonTree());
  Hand& h = MakeNarratorHand(true);
  h.menu->RebuildRecordingsList();
  const Json::Value rows = Rows(h);
  std::vector<std::string> labels;
  for (const Json::Value& row : rows) labels.push_back(row["label"].asString());
  // Places 0: Zoo's folder is not here; x.vxa hidden by x.vxn; AD (0);
  // Module (1); Lectures (2); x (3); D only (4).
  const std::vector<std::string> want = {"Scenes", "AD.vxn", "Module.vxa", "Lectures", "x.vxn", "D only.vxn",
                                         "Narrations", "Zeta", "alpha", "Beta"};
  EXPECT_EQ(labels, want);
  ASSERT_EQ(rows.size(), want.size());
  for (Json::ArrayIndex i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i]["top"].asFloat(), 85.0f * i);
  EXPECT_EQ(ScrollLength(h), 85.0f * rows.size() - 30.0f);
  // Nothing was highlighted: the last presentation is, never the folder.
  EXPECT_EQ(m_player->GetNameHighlightedInToolMenus(), "Beta");
  EXPECT_TRUE(NarratorToolMenuHandler::s_presentationSelected);
}

// With only folders in the presentation group nothing is highlighted, so
// Play is never asked for a folder's name.
TEST_F(NarratorListTest, AGroupOfFoldersOnlyHighlightsNothing) {
  Json::Value tree = CommonTree();
  tree["presentations"] = Json::Value(Json::arrayValue);
  WriteLibraries(tree);
  Hand& h = MakeNarratorHand(true);
  h.menu->RebuildRecordingsList();
  EXPECT_EQ(m_player->GetNameHighlightedInToolMenus(), "");
  EXPECT_FALSE(NarratorToolMenuHandler::s_presentationSelected);
  // The radial Play is then not offered.
  h.logic->Update(1.0f / 60.0f);
  EXPECT_EQ(h.radial->GetSectionLabel(0), "");
}

}  // namespace

namespace {

using namespace NarratorPanel;

class NarratorListInputTest : public NarratorPanelTest {
 protected:
  // Builds the rows at the roots and compares them with the model's.
  void ExpectModelRows(Hand& h, bool filter, const std::string& current) {
    NarratorToolMenuHandler::s_filterOpenedProjects = filter;
    Json::Value request(Json::objectValue);
    request["base"] = ProgramData().string();
    request["narrationFolder"] = "narration";
    request["presentationFolder"] = "";
    request["scenesOpen"] = true;
    request["narrationsOpen"] = true;
    request["filter"] = filter;
    request["torch"] = false;
    request["current"] = current;
    request["attached"] = "";
    request["highlighted"] = m_player->GetNameHighlightedInToolMenus();
    request["presentationSelected"] = NarratorToolMenuHandler::s_presentationSelected;
    const Json::Value want = TestSupport::RunScriptOracle("narrator_model.py", "rows", request);
    h.menu->RebuildRecordingsList();
    const Json::Value got = Rows(h);
    ASSERT_EQ(got.size(), want["rows"].size());
    int wrong = 0;
    for (Json::ArrayIndex i = 0; i < got.size() && wrong < 5; ++i) {
      const Json::Value& w = want["rows"][i];
      for (const char* key : {"keep", "action", "argument", "label", "highlight"}) {
        if (got[i][key] != w[key]) {
          ++wrong;
          ADD_FAILURE() << "row " << i << " " << key << ": " << TestSupport::CompactJson(got[i][key]) << " vs "
                        << TestSupport::CompactJson(w[key]);
        }
      }
      if (got[i]["top"].asFloat() != w["top"].asFloat()) ADD_FAILURE() << "row " << i << " top";
    }
    EXPECT_EQ(ScrollLength(h), want["scrollLength"].asFloat());
  }
};

// Ten thousand registered narrations: every row is built, 85 points apart.
TEST_F(NarratorListInputTest, TenThousandEntriesAreAllListed) {
  Json::Value tree(Json::objectValue);
  for (int i = 0; i < 10000; ++i) {
    Json::Value place(Json::arrayValue);
    place.append("narration/n" + std::to_string(i) + ".vxn");
    place.append(9999 - i);
    tree["index"].append(place);
  }
  WriteLibraries(tree);
  Hand& h = MakeNarratorHand(true);
  ExpectModelRows(h, false, "");
  EXPECT_EQ(Rows(h).size(), 10002u);
}

// Names with markup and of 10 kB (in the index; no file system holds such
// a name) give rows whose labels are cut; headers that do not read leave
// their recordings out of the filter and nothing escapes.
TEST_F(NarratorListInputTest, MarkupLongNamesAndBrokenHeadersBuildRowsAndNothingEscapes) {
  Json::Value tree(Json::objectValue);
  const std::string longName = "narration/" + std::string(10 * 1024, 'w') + ".vxn";
  Json::Value n(Json::objectValue);
  n["path"] = "narration/<b>bold<c#ff0000ff>red.vxn";
  n["projects"].append("A");
  tree["narrations"].append(n);
  for (const char* raw : {"narration/cut.vxn", "narration/lying.vxn"}) {
    Json::Value r(Json::objectValue);
    r["path"] = raw;
    // A header cut inside its first project name, and one whose project
    // count claims 2^31 - 1 names.
    r["hex"] = std::string(raw) == "narration/cut.vxn" ? "0500e80300000100000010000000416263" : "0500e8030000ffffff7f";
    tree["raw"].append(r);
  }
  int place = 0;
  for (const std::string& path : {std::string("narration/<b>bold<c#ff0000ff>red.vxn"), longName,
                                  std::string("narration/cut.vxn"), std::string("narration/lying.vxn")}) {
    Json::Value p(Json::arrayValue);
    p.append(path);
    p.append(place++);
    tree["index"].append(p);
  }
  WriteLibraries(tree);
  NamedProject("A");
  Hand& h = MakeNarratorHand(true);
  ExpectModelRows(h, false, "A");
  ExpectModelRows(h, true, "A");
  const Json::Value rows = Rows(h);
  // With the filter only the markup narration names "A".
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1]["label"].asString(), "<b>bold<c#ff0000ff>red.vxn");
}

// A name that is no UTF-8, found on disk when there is no index: the
// library's index keeps names as UTF-8 text (each stray byte becomes
// U+FFFD), and the row is built from that name.
TEST_F(NarratorListInputTest, AFileNameThatIsNoUtf8GetsItsRow) {
  const std::string name = std::string("bad\xff\xfe name") + ".vxn";
  TestSupport::WriteFileBytes(ProgramData() / "narration" / name, "not a narration");
  std::error_code ignored;
  fs::remove(ProgramData() / "narrationLibrary.json", ignored);
  ReloadLibraries();
  Hand& h = MakeNarratorHand(true);
  h.menu->RebuildRecordingsList();
  const Json::Value rows = Rows(h);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1]["label"].asString(), "bad\xEF\xBF\xBD\xEF\xBF\xBD name.vxn");
  EXPECT_EQ(rows[1]["argument"].asString(), "bad\xEF\xBF\xBD\xEF\xBF\xBD name");
}

}  // namespace
