// Mesh records of a project's experiments: sizes, colours, tags and review
// results. The stored records are read from each closed project's "<N>.vxm"
// by scripts/mesh_records_oracle.py (zipfile, LevelDB's Python binding,
// struct); the review files are written and read by Python's json.
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "meshfixture.h"
#include "support/logcapture.h"

namespace {

namespace fs = std::filesystem;
using ProjectIO::Project;
using Strings = std::vector<std::string>;
using Sizes = std::map<std::string, std::pair<int, int>>;
using TestSupport::LogCapture;

// The text counted in the log when operations name an experiment that was not registered.
const char* const k_unregistered = "Specified dbAccessor directory does not exist";

// The annotation palette, as published: red, green, blue of entries 0 to 23.
constexpr std::array<std::array<int, 3>, 24> k_palette = {{
    {255, 0, 0},     {127, 255, 0},   {0, 255, 255},   {127, 0, 255},   {255, 111, 63},  {111, 255, 63},
    {63, 207, 255},  {207, 63, 255},  {255, 191, 127}, {127, 255, 127}, {127, 191, 255}, {255, 127, 255},
    {255, 191, 0},   {0, 255, 63},    {0, 63, 255},    {255, 0, 191},   {255, 255, 63},  {63, 255, 159},
    {63, 63, 255},   {255, 63, 159},  {223, 255, 127}, {127, 255, 223}, {159, 127, 255}, {255, 127, 159},
}};

// Packs three components into 0xAARRGGBB with alpha 255, so Opaque(10, 254, 0) is 0xFF0AFE00. The
// shifts are done unsigned because alpha 255 sets the top bit, and the result is a negative int.
// Nothing is masked: a component outside 0 to 255 would spill into its neighbours.
int Opaque(int red, int green, int blue) {
  return static_cast<int>(0xFF000000u | static_cast<std::uint32_t>(red) << 16 |
                          static_cast<std::uint32_t>(green) << 8 | static_cast<std::uint32_t>(blue));
}

std::string Floats(const glm::vec3& value) {
  return std::to_string(value.x) + "," + std::to_string(value.y) + "," + std::to_string(value.z);
}

// Writes the record directly, past SetMeshColor, so that a test can store components which no
// packed colour could express, such as 300, -5 or NaN.
void PutFloats(Project& project, const std::string& key, float a, float b, float c) {
  project.GetDBAccessor().PutValue<glm::vec3>(key, glm::vec3(a, b, c));
}

// The inner block closes the project before Records runs, because the oracle reads the archive of
// a closed project.
TEST_F(MeshArchiveTest, SizesAndColoursComeFromTheirRecordsByTheNameAfterTheLastColon) {
  {
    Project project = OpenFresh();
    ProjectIO::DBAccessor db = project.GetDBAccessor();
    db.PutValue<glm::ivec2>("default::meshMeta::cell_3.obj", {8, 12});
    // In key order "a:b" comes before "b", as 'a' sorts before 'b'. Both end up under the name
    // "b", so {1, 2} is read first and then replaced by {3, 4}.
    db.PutValue<glm::ivec2>("default::meshMeta::a:b", {1, 2});
    db.PutValue<glm::ivec2>("default::meshMeta::b", {3, 4});
    db.PutValue<glm::ivec2>("other::meshMeta::elsewhere", {5, 6});
    // Two bytes, where a pair of 32-bit integers takes eight.
    ASSERT_TRUE(db.PutRaw("default::meshMeta::short", std::string("\1\2", 2)));
    LogCapture log;
    // "a:b" is listed as "b"; the later key "b" wins. A cut record is skipped.
    EXPECT_EQ(project.GetMeshNamesAndSizes("default"), (Sizes{{"b", {3, 4}}, {"cell_3.obj", {8, 12}}}));
    // Exactly one mention: the cut record is reported, and not once more by some second pass.
    EXPECT_EQ(log.Count("default::meshMeta::short"), 1u) << log.Text();

    // Any alpha byte; the stored floats are the three components.
    EXPECT_TRUE(project.SetMeshColor("default", "m", static_cast<int>(0x7F123456u)));
    // Alpha 0 is dropped on the way in, so this comes back as opaque white and not as a
    // transparent colour.
    EXPECT_TRUE(project.SetMeshColor("default", "n", static_cast<int>(0x00FFFFFFu)));
    // There is no meshMeta record of this name; setting a colour does not require the mesh to
    // exist.
    EXPECT_TRUE(project.SetMeshColor("default", "never imported", 0));
    // Colours stored by others: outside 0 to 255 or not a number.
    PutFloats(project, "default::meshColors::wild", 300.0f, -5.0f, std::numeric_limits<float>::quiet_NaN());
    // Fractions are cut off, not rounded: 10.9 reads as 10, 254.99 as 254 and 0.5 as 0.
    PutFloats(project, "default::meshColors::frac", 10.9f, 254.99f, 0.5f);
    // Eight bytes hold two of the three floats. The record yields no colour, so "cut" is absent
    // from the expected map.
    ASSERT_TRUE(db.PutRaw("default::meshColors::cut", std::string(8, '\0')));
    const std::map<std::string, int> colours = project.GetMeshColors("default");
    // For "wild", 300 is limited to 255, -5 to 0, and the NaN becomes 0.
    EXPECT_EQ(colours, (std::map<std::string, int>{{"frac", Opaque(10, 254, 0)},
                                                   {"m", static_cast<int>(0xFF123456u)},
                                                   {"n", Opaque(255, 255, 255)},
                                                   {"never imported", Opaque(0, 0, 0)},
                                                   {"wild", Opaque(255, 0, 0)}}));
    // The same colour in decimal: 0x12, 0x34 and 0x56 are 18, 52 and 86, the numbers the stored
    // record must hold below.
    EXPECT_EQ(colours.at("m"), (255 << 24) + (18 << 16) + (52 << 8) + 86);
  }
  // Each line gives a key, the kind of value and the value, parted by tabs. Components are stored
  // on the 0 to 255 scale, without alpha.
  EXPECT_EQ(Records({"default::meshColors::m\tfloats\t18,52,86", "default::meshColors::n\tfloats\t255,255,255",
                     "default::meshColors::never imported\tfloats\t0,0,0"}),
            "ok");
}

// Thirty meshes are more than the 24 palette entries, so the run has to wrap around. The first
// entry is left open: the test finds it from mesh 0 and derives the others from it.
TEST_F(MeshArchiveTest, RandomColoursAreConsecutivePaletteEntriesUnderEachMeshsOwnName) {
  Strings names;
  {
    Project project = OpenFresh();
    for (int i = 0; i < 30; ++i) {
      char name[16];
      // Two digits with a leading zero keep the key order equal to the order of i; without it
      // "mesh10" would sort before "mesh2" and the consecutive colours would not line up with
      // names.
      std::snprintf(name, sizeof(name), "mesh%02d", i);
      names.push_back(name);
      project.GetDBAccessor().PutValue<glm::ivec2>(std::string("default::meshMeta::") + name, {i, i});
    }
    EXPECT_TRUE(project.RandomizeMeshColors("default"));
    const std::map<std::string, int> colours = project.GetMeshColors("default");
    ASSERT_EQ(colours.size(), names.size());
    // The palette size stands for "not found"; the assertion after the loop rejects it before it
    // is used as a start.
    std::size_t start = k_palette.size();
    for (std::size_t entry = 0; entry < k_palette.size(); ++entry) {
      const auto& c = k_palette[entry];
      if (Opaque(c[0], c[1], c[2]) == colours.at(names[0])) start = entry;
    }
    ASSERT_LT(start, k_palette.size()) << "mesh 0 has no palette colour";
    for (std::size_t i = 0; i < names.size(); ++i) {
      // If mesh 0 has entry 20, mesh 5 must have entry (20 + 5) % 24 = 1.
      const auto& c = k_palette[(start + i) % k_palette.size()];
      EXPECT_EQ(colours.at(names[i]), Opaque(c[0], c[1], c[2])) << names[i];
    }
    // Meshes 0 and 24 are one full palette apart and share a colour.
    EXPECT_EQ(colours.at(names[0]), colours.at(names[24]));
    // No meshes: nothing to colour, and that is no failure.
    project.AddExperiment("empty");
    EXPECT_TRUE(project.RandomizeMeshColors("empty"));
    EXPECT_TRUE(project.GetMeshColors("empty").empty());
  }
  std::vector<std::string> expect;
  // The values depend on the start that was drawn, so the oracle is asked just whether a record
  // exists under each full name.
  for (const std::string& name : names) expect.push_back("default::meshColors::" + name + "\tpresent");
  EXPECT_EQ(Records(expect), "ok");
}

TEST_F(MeshArchiveTest, TagsFollowTheirRules) {
  {
    Project project = OpenFresh();
    EXPECT_TRUE(project.GetTags("default").empty());
    EXPECT_TRUE(project.CreateTag("default", "axon"));
    EXPECT_TRUE(project.CreateTag("default", "soma"));
    EXPECT_TRUE(project.CreateTag("default", "glia"));
    // A second tag of the same name is refused, and the list below keeps its three entries in
    // order of creation, not sorted.
    EXPECT_FALSE(project.CreateTag("default", "axon"));
    EXPECT_EQ(project.GetTags("default"), (Strings{"axon", "soma", "glia"}));

    EXPECT_FALSE(project.AddTagToMesh("default", "dendrite", "m1"));  // not a tag of the experiment
    EXPECT_TRUE(project.AddTagToMesh("default", "soma", "m1"));
    EXPECT_TRUE(project.AddTagToMesh("default", "axon", "m1"));
    EXPECT_TRUE(project.AddTagToMesh("default", "soma", "m1"));  // already there: true, no copy
    EXPECT_TRUE(project.AddTagToMesh("default", "glia", "m2"));
    // Tags are listed in the order they were added to the mesh, and the repeated "soma" left no
    // second entry.
    EXPECT_EQ(project.GetMeshTags("default", "m1"), (Strings{"soma", "axon"}));

    project.SetTagOpacity("default", "soma", 0.5f);
    // The name is not checked against the tags: the oracle finds 0.25 stored for it below.
    project.SetTagOpacity("default", "nosuchtag", 0.25f);
    // Deleting the tag also removes its opacity record, which the oracle reports as missing, while
    // the unknown name's opacity remains.
    EXPECT_TRUE(project.DeleteTag("default", "soma"));
    EXPECT_FALSE(project.DeleteTag("default", "soma"));
    EXPECT_EQ(project.GetTags("default"), (Strings{"axon", "glia"}));
    // A deleted tag stays on its meshes.
    EXPECT_EQ(project.GetMeshTags("default", "m1"), (Strings{"soma", "axon"}));
    EXPECT_TRUE(project.RemoveTagFromMesh("default", "soma", "m1"));  // not consulted against the tags
    // The first removal took the tag away, so the second finds nothing and answers false, as does
    // a mesh that has no tag record.
    EXPECT_FALSE(project.RemoveTagFromMesh("default", "soma", "m1"));
    EXPECT_FALSE(project.RemoveTagFromMesh("default", "glia", "nomesh"));
    EXPECT_TRUE(project.GetMeshTags("default", "nomesh").empty());

    // Another experiment has its own tags.
    project.AddExperiment("e2");
    EXPECT_TRUE(project.GetTags("e2").empty());
    EXPECT_TRUE(project.CreateTag("e2", "axon"));
  }
  EXPECT_EQ(Records({"default::meshTags\tstrings\taxon|glia", "default::meshSpecificTags::m1\tstrings\taxon",
                     "default::meshSpecificTags::m2\tstrings\tglia", "default::tagOpacities::soma\tmissing",
                     "default::tagOpacities::nosuchtag\tfloats\t0.25", "e2::meshTags\tstrings\taxon"}),
            "ok");
}

TEST_F(MeshArchiveTest, ReviewsAreCountedImportedAndExportedAsTheirJson) {
  // Has the oracle write a review file of the given kind and returns its path. EXPECT is used
  // because gtest's ASSERT macros need a function returning void.
  const auto review = [this](const std::string& kind) {
    const fs::path file = File("review_" + kind + ".json");
    EXPECT_EQ(MeshOracle::Run("writereview " + kind + " " + Quoted(file)), "ok");
    return file.string();
  };
  const fs::path exported = File("exported.json");
  {
    Project project = OpenFresh();
    EXPECT_EQ(project.GetNumberOfReviewedMeshes("default"), 0u);
    // With no review stored, the export fails before it creates a file.
    EXPECT_FALSE(project.ExportMeshReviewJSON("default", exported.string()));
    EXPECT_FALSE(fs::exists(exported));

    ASSERT_TRUE(project.ImportMeshReviewJSON("default", review("graded")));
    // Good and Bad count; Unreviewed and an entry without a grade do not.
    EXPECT_EQ(project.GetNumberOfReviewedMeshes("default"), 2u);

    // Refused files leave the stored document as it was.
    struct Refused {
      std::string file;
      const char* logged;
    };
    // Two files fail in the parser and one does not exist. Each refusal must log both its reason
    // and the file concerned, and the count of 2 from the graded import must hold after each.
    for (const Refused& refused : {Refused{review("broken"), "Error parsing json file"},
                                   Refused{review("deep"), "Error parsing json file"},
                                   Refused{File("absent.json").string(), "cannot be opened"}}) {
      SCOPED_TRACE(refused.file);
      LogCapture log;
      EXPECT_FALSE(project.ImportMeshReviewJSON("default", refused.file));
      EXPECT_TRUE(log.Has(refused.logged)) << log.Text();
      EXPECT_TRUE(log.Has(refused.file)) << log.Text();
      EXPECT_EQ(project.GetNumberOfReviewedMeshes("default"), 2u);
    }
    // Valid JSON without the member (also one that is not an object):
    // true, and nothing is stored.
    EXPECT_TRUE(project.ImportMeshReviewJSON("default", review("nomember")));
    EXPECT_TRUE(project.ImportMeshReviewJSON("default", review("array")));
    EXPECT_EQ(project.GetNumberOfReviewedMeshes("default"), 2u);

    EXPECT_TRUE(project.ExportMeshReviewJSON("default", exported.string()));
    // A target that cannot be written is a failure.
    LogCapture log;
    // The parent folder does not exist, and the export does not create it.
    EXPECT_FALSE(project.ExportMeshReviewJSON("default", (File("no_folder") / "r.json").string()));
    EXPECT_TRUE(log.Has("cannot be opened for writing")) << log.Text();

    project.AddExperiment("e2");
    ASSERT_TRUE(project.ImportMeshReviewJSON("e2", review("graded")));
    // Deleting the review of "e2" leaves the one of "default" with its count of 2.
    EXPECT_TRUE(project.DeleteMeshReview("e2"));
    EXPECT_EQ(project.GetNumberOfReviewedMeshes("e2"), 0u);
    EXPECT_EQ(project.GetNumberOfReviewedMeshes("default"), 2u);
  }
  // The stored document is compared with the export here and with the imported file next, which
  // ties the three together.
  EXPECT_EQ(MeshOracle::Run("review " + Quoted(Archive()) + " default " + Quoted(exported)), "ok");
  // The export is the imported document, indented.
  EXPECT_EQ(MeshOracle::Run("review " + Quoted(Archive()) + " default " + Quoted(File("review_graded.json"))), "ok");
  // A newline followed by two spaces is the trace of indented output.
  EXPECT_NE(TestSupport::ReadFileBytes(exported).find("\n  "), std::string::npos);
  EXPECT_EQ(Records({"e2::meshReview\tmissing"}), "ok");
}

// A stored review is a four-byte length followed by the text. The cut record announces 0x40 = 64
// bytes but carries 13, and its size of 17 is passed explicitly because the zero bytes would
// otherwise end the string.
TEST_F(MeshArchiveTest, AStoredReviewThatDoesNotReadCountsNothing) {
  Project project = OpenFresh();
  ProjectIO::DBAccessor db = project.GetDBAccessor();
  const std::pair<const char*, std::string> stored[] = {
      {"cut", std::string("\x40\0\0\0{\"meshReview\"", 17)},
      {"deep", [] {
         // The length is right and the brackets match, but the arrays nest 10000 deep. The count
         // must come back as 0 in the ordinary way.
         std::string text = "{\"meshReview\":" + std::string(10000, '[') + std::string(10000, ']') + "}\n";
         const std::int32_t length = static_cast<std::int32_t>(text.size());
         return std::string(reinterpret_cast<const char*>(&length), 4) + text;
       }()},
      {"grades not strings", [] {
         // A numeric grade and a bare string among the entries are passed over; the object graded
         // "Bad" still counts, which gives 1.
         const std::string text = "{\"meshReview\":[{\"grade\":1},\"Good\",{\"grade\":\"Bad\"}]}\n";
         const std::int32_t length = static_cast<std::int32_t>(text.size());
         return std::string(reinterpret_cast<const char*>(&length), 4) + text;
       }()},
  };
  for (const auto& [what, bytes] : stored) {
    SCOPED_TRACE(what);
    // Each round replaces the record under the same key, so the cases do not influence one
    // another.
    ASSERT_TRUE(db.PutRaw("default::meshReview", bytes));
    EXPECT_EQ(project.GetNumberOfReviewedMeshes("default"), std::string(what) == "grades not strings" ? 1u : 0u);
  }
}

TEST_F(MetaFixture, MeshOperationsOnAnUnregisteredExperimentAnswerTheirFailureValue) {
  Project project(m_impl);
  // A mesh in the registered experiment would show if an operation fell back to "default".
  Db().PutValue<glm::ivec2>("default::meshMeta::m", {1, 1});
  const std::string before = Record("default", "meshTags");
  LogCapture log;
  EXPECT_FALSE(project.ImportMeshOBJs("nope", "a.obj"));
  EXPECT_FALSE(project.ImportMeshOBJsSync("nope", {"a.obj"}));
  EXPECT_FALSE(project.ExportMeshOBJs("nope", "m", "m.obj"));
  EXPECT_TRUE(project.GetMeshNamesAndSizes("nope").empty());
  EXPECT_FALSE(project.SetMeshColor("nope", "m", 0));
  EXPECT_FALSE(project.RandomizeMeshColors("nope"));
  EXPECT_TRUE(project.GetMeshColors("nope").empty());
  EXPECT_TRUE(project.GetTags("nope").empty());
  EXPECT_FALSE(project.CreateTag("nope", "t"));
  EXPECT_FALSE(project.DeleteTag("nope", "t"));
  EXPECT_FALSE(project.AddTagToMesh("nope", "t", "m"));
  EXPECT_FALSE(project.RemoveTagFromMesh("nope", "t", "m"));
  EXPECT_TRUE(project.GetMeshTags("nope", "m").empty());
  EXPECT_EQ(project.GetNumberOfReviewedMeshes("nope"), 0u);
  EXPECT_FALSE(project.DeleteMeshReview("nope"));
  EXPECT_FALSE(project.ExportMeshReviewJSON("nope", (m_temp.Path() / "r.json").string()));
  EXPECT_FALSE(project.ImportMeshReviewJSON("nope", (m_temp.Path() / "r.json").string()));
  project.SetTagOpacity("nope", "t", 1.0f);
  project.DeleteMeshByName("nope", "m");
  project.RenameMesh("nope", "m", "n");
  project.DeleteAllMeshes("nope");
  // The 21 calls above name "nope" and must give at least 22 mentions, so one call may report more
  // than once; the number is a lower bound.
  EXPECT_GE(log.Count(k_unregistered), 22u);
  // Nothing was handed to a mesh manager, nothing written.
  EXPECT_EQ(project.GetMeshIOPercentage(), 0.0f);
  EXPECT_EQ(project.GetMeshIOItemizedProgress(), (std::pair<int, int>(0, 0)));
  EXPECT_EQ(project.GetMeshIOName(), "");
  EXPECT_EQ(Db().GetValue<glm::ivec2>("default::meshMeta::m", {0, 0}), glm::ivec2(1, 1));
  EXPECT_EQ(Record("default", "meshTags"), before);
  EXPECT_FALSE(fs::exists(m_temp.Path() / "r.json"));
  // A refused name must not become the current experiment either.
  EXPECT_EQ(project.GetCurrentExperiment(), "default");
}

}  // namespace
