// The avatar models' file side without GL: cache names, the loader on the
// fixtures of scripts/make_glb.py (written from the glTF format with numpy
// and PIL) against that script's model of the GPU buffers and textures, and
// the refusal of models that break one check each.
#include <tiny_gltf.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "avatarmanager/avatarglb.h"
#include "support/jsontext.h"
#include "support/testfiles.h"

namespace {

// Two lowercase digits a byte, high half first, so 0x3F gives "3f". The expected hex is compared
// as text, so the digit case and the order must match what the script writes.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Each instance runs make_glb.py into its own temporary directory, so a test has to keep it alive
// while it loads files from there. Expect() holds the script's expect.json, keyed by fixture file
// name.
class Fixtures {
 public:
  Fixtures() {
    const std::string line = std::string(VOXMIRA_PYTHON) + " " +
                             TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/make_glb.py") + " " +
                             TestSupport::ShellQuote(m_dir.Path().string());
    std::string output;
    m_made = TestSupport::RunCommand(line, &output) == 0;
    // A constructor cannot use ASSERT, which returns from the function, so a failed run is only
    // recorded here along with the script's output. Tests assert Made() before they touch a file.
    EXPECT_TRUE(m_made) << line << "\n" << output;
    // After a failed run there may be nothing to parse, so m_expect stays a null value.
    if (m_made) m_expect = TestSupport::ParseJson(TestSupport::ReadFileBytes(m_dir / "expect.json"));
  }
  std::filesystem::path operator/(const std::string& name) const { return m_dir / name; }
  const Json::Value& Expect() const { return m_expect; }
  bool Made() const { return m_made; }

 private:
  TestSupport::TempDir m_dir;
  bool m_made = false;
  Json::Value m_expect;
};

TEST(AvatarGlb, CacheFileNamesFollowTheAddressesLastSegment) {
  struct Case {
    std::string url;
    int version;
    // No value means that the address must be refused.
    std::optional<std::string> name;
  };
  const std::string longStem(199, 'a');  // with its dot: 200 bytes
  const Case cases[] = {
      {"https://models.example/avatars/ab12cd.glb", 3, "ab12cd.3.glb"},
      {"https://models.example/avatars/ab12cd", 5, "ab12cd5.glb"},
      {"https://models.example/a.b/c", 0, "c0.glb"},
      {"https://models.example/x/man.v2.glb", 255, "man.v2.255.glb"},
      {"C:\\avatars\\head.glb", 1, "head.1.glb"},
      {"plain.glb", 2, "plain.2.glb"},
      {"https://models.example/" + longStem + ".glb", 4, longStem + ".4.glb"},
      // Refused: nothing to name a file by, or a name that walks or hides.
      {"https://models.example/avatars/", 0, std::nullopt},
      {"https://models.example/.", 0, std::nullopt},
      {"https://models.example/..", 0, std::nullopt},
      {"https://models.example/.glb", 0, std::nullopt},
      {"https://models.example/..glb", 0, std::nullopt},
      {"https://models.example/" + longStem + "a.glb", 0, std::nullopt},
      {std::string("https://models.example/a\0b.glb", 31), 0, std::nullopt},
      {"https://models.example/a\tb.glb", 0, std::nullopt},
      {"https://models.example/a\x7f.glb", 0, std::nullopt},
      {"", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    // Comparing optionals covers both outcomes: a name must match exactly, and a refusal equals
    // only nullopt. A last segment with an extension gets the version between dots (ab12cd.glb, 3:
    // ab12cd.3.glb), one without gets it straight after the stem (ab12cd, 5: ab12cd5.glb).
    EXPECT_EQ(AvatarGlb::CacheFileName(c.url, c.version), c.name) << c.url << " version " << c.version;
  }
}

TEST(AvatarGlb, FixturesLoadAndTheirViewsMatchTheModel) {
  Fixtures fixtures;
  ASSERT_TRUE(fixtures.Made());
  for (const char* file : {"seven.glb", "three.glb"}) {
    SCOPED_TRACE(file);
    const Json::Value& expect = fixtures.Expect()[file];
    tinygltf::Model model;
    std::string warning;
    std::string error;
    // Fatal, because everything below reads the loaded model.
    ASSERT_TRUE(AvatarGlb::LoadFromFile((fixtures / file).string(), model, warning, error)) << error;
    EXPECT_EQ(AvatarGlb::LayoutFlag(model), expect["flag"].asString());

    // This call also changes the model: it gives accessors that had no buffer view one of the new
    // views, so the accessor checks below have to come after it.
    const std::vector<AvatarGlb::ViewUpload> views = AvatarGlb::PrepareViews(model);
    // Fatal, so that the loop can index both lists with the same i.
    ASSERT_EQ(views.size(), expect["views"].size());
    for (Json::ArrayIndex i = 0; i < views.size(); ++i) {
      EXPECT_EQ(views[i].view, expect["views"][i]["view"].asInt());
      EXPECT_EQ(views[i].target, expect["views"][i]["target"].asInt()) << "view " << i;
      EXPECT_EQ(Hex(views[i].bytes), expect["views"][i]["hex"].asString()) << "view " << i;
    }
    // The view-less accessors now name their new views.
    for (const tinygltf::Accessor& accessor : model.accessors) {
      EXPECT_GE(accessor.bufferView, 0);
      // The bound is the number of prepared views, not model.bufferViews.size(), since the added
      // views are numbered within the prepared list.
      EXPECT_LT(accessor.bufferView, static_cast<int>(views.size()));
    }
    ASSERT_EQ(model.textures.size(), expect["textures"].size());
    for (Json::ArrayIndex i = 0; i < model.textures.size(); ++i) {
      // Pixels are reached through the texture's source, so the expected list follows texture
      // order, not image order. The cast relies on the loader having refused textures that name an
      // image the model lacks.
      const tinygltf::Image& image = model.images[static_cast<std::size_t>(model.textures[i].source)];
      EXPECT_EQ(image.width, expect["textures"][i]["width"].asInt());
      EXPECT_EQ(image.height, expect["textures"][i]["height"].asInt());
      // Four components a pixel, so a 2 by 2 image would be 16 bytes, or 32 hex digits, in the
      // comparison below.
      EXPECT_EQ(image.component, 4);
      EXPECT_EQ(Hex(image.image), expect["textures"][i]["rgba"].asString()) << "texture " << i;
    }
  }
}

TEST(AvatarGlb, ModelsBreakingOneCheckAreRefusedWithOneLine) {
  Fixtures fixtures;
  ASSERT_TRUE(fixtures.Made());
  struct Case {
    const char* file;
    // Part of the error line, without the path that the loader puts in front.
    const char* reason;
    const char* warning = "";
  };
  const Case cases[] = {
      {"external-buffer", "external file \"../../etc/passwd\" refused"},
      // The parser goes on without an image it could not read; the texture
      // that names it then has no pixels.
      {"external-image", "texture 1's image has no pixels", "external file \"secret.png\" refused"},
      {"image-too-large", "image 1"},
      {"sparse-index-past-count", "names element 5 of 5"},
      {"accessor-past-view", "accessor 0 runs past its view"},
      {"view-past-buffer", "buffer view 0 runs past its buffer"},
      {"bad-index-type", "has index type 5126"},
      {"texture-without-image", "texture 1 names image 7"},
      // What drawing relies on: a GL mode, indices naming vertices that
      // exist, and a node walk that ends.
      {"mode-7", "mesh 0 has primitive mode 7"},
      {"index-past-vertices", "mesh 0's index 9 names a vertex past its 4"},
      {"node-circle", "the nodes' children form a circle"},
      {"two-parents", "node 3 has two parents"},
      {"length-field", "its length field says"},
      {"version-1", "its container version is 1, not 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The loader starts its error with the path exactly as given, so this same string serves as
    // the expected prefix.
    const std::string path = (fixtures / (std::string("refused/") + c.file + ".glb")).string();
    // Fresh for each case, so the emptiness check at the end sees only what this load left behind.
    tinygltf::Model model;
    std::string warning;
    std::string error;
    EXPECT_FALSE(AvatarGlb::LoadFromFile(path, model, warning, error));
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_NE(warning.find(c.warning), std::string::npos) << warning;
    EXPECT_TRUE(model.bufferViews.empty() && model.images.empty()) << "a refused model keeps nothing";
  }
}

TEST(AvatarGlb, DownloadedBodiesMustBeWholeGlbContainers) {
  // The explicit 12 is needed because the literal holds zero bytes; without it the string would
  // end after "glTF\x02", at 5 bytes. The fields are little-endian: version 2, then total length
  // 0x14, which is 20.
  std::string glb("glTF\x02\0\0\0\x14\0\0\0", 12);
  // Eight more bytes bring the 12-byte header to the 20 its length field states.
  glb += std::string(8, '\0');
  EXPECT_EQ(AvatarGlb::CheckContainer(glb), "");
  // At 22 bytes the page is long enough to hold a header, so it is the missing magic that gets
  // reported, not the size.
  EXPECT_NE(AvatarGlb::CheckContainer("<html>not found</html>").find("\"glTF\""), std::string::npos);
  // One byte short of the header.
  EXPECT_NE(AvatarGlb::CheckContainer(glb.substr(0, 11)).find("shorter"), std::string::npos);
  // 21 bytes against a stated 20: trailing bytes are refused too.
  EXPECT_NE(AvatarGlb::CheckContainer(glb + "x").find("length field"), std::string::npos);
  std::string one = glb;
  // Byte 4 is the low byte of the version, so 2 becomes 1 while the magic and the length stay
  // right.
  one[4] = 1;
  EXPECT_NE(AvatarGlb::CheckContainer(one).find("version is 1"), std::string::npos);
}

}  // namespace
