// The configuration manager's files. Each scenario runs in its own process:
// the manager's stores are process-wide and only ever grow.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "configsandbox.h"
#include "configsettings/configmanager.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

using ConfigTest::Document;
using ConfigTest::RunInFreshProcess;
using ConfigTest::Sandbox;
using TestSupport::ReadFileBytes;
using TestSupport::WriteFileBytes;

namespace fs = std::filesystem;

namespace {

// Every type, in no particular order, with one name under two types.
const std::string k_defaults = Document({
    "<string name=\"avatarName\" value=\"Guest &amp; friend\" />",
    "<int name=\"maxLevel\" value=\"5\" />",
    "<bool name=\"demoMode\" value=\"False\" />",
    "<float name=\"globalAudioGain\" value=\"0.8\" />",
    "<mat4 name=\"roomPose\" value=\"1 0 0 0 0 1 0 0 0 0 1 0 0.5 -1 2 1\" />",
    "<vec3 name=\"teleprompterPosition\" value=\"0 1.5 -2\" />",
    "<bool name=\"MSAA\" value=\"1\" />",
    "<vec2 name=\"podiumOffset\" value=\"0.25 -0.5\" />",
    "<quat name=\"roomTurn\" value=\"1 0 0 0\" />",
    "<vec4 name=\"tint\" value=\"1 0.5 0.25 1\" />",
    "<mat3 name=\"basis\" value=\"1 0 0 0 1 0 0 0 1\" />",
    "<int name=\"demoMode\" value=\"2\" />",
    "<int name=\"skyboxID\" value=\"3\" />",
    "<float name=\"menuBrightness\" value=\"1\" />",
});

// Searches the raw text instead of parsing it, so it relies on the written form, with name before
// value and single blanks between them. The result is the text from the opening quote of the value
// to the next quote, such as "5" for maxLevel. A missing variable gives "(absent)", which no int
// value can equal. A variable of another type is not found, even under the same name.
std::string IntValueIn(const fs::path& file, const std::string& name) {
  const std::string text = ReadFileBytes(file);
  const std::string marker = "<int name=\"" + name + "\" value=\"";
  const std::size_t at = text.find(marker);
  if (at == std::string::npos) return "(absent)";
  const std::size_t start = at + marker.size();
  return text.substr(start, text.find('"', start) - start);
}

}  // namespace

// Starts without a "config.xml", so LoadConfig has to write one from the defaults. Those are
// listed out of order on purpose of the test's name: the written file must not simply repeat their
// sequence.
TEST(ConfigManager, FirstStartWritesTheDefaultsGroupedByTypeInKeyOrder) {
  RunInFreshProcess([] {
    Sandbox box;
    box.Enter();
    box.WriteResource("DefaultVarConfig.xml", k_defaults);
    ASSERT_FALSE(fs::exists(box.LocalFile("config.xml")));

    ConfigManager::LoadConfig();

    const fs::path config = box.LocalFile("config.xml");
    ASSERT_TRUE(fs::is_regular_file(config));
    EXPECT_FALSE(fs::exists(box.LocalFile("config.tmp")));
    EXPECT_EQ(ConfigTest::CheckConfig(config, {box.Resource("DefaultVarConfig.xml")}), "");
    EXPECT_EQ(ConfigTest::Xmllint(config), "");
    EXPECT_EQ(ConfigManager::GetIntVariable("maxLevel"), 5);
    // demoMode is defined twice, as int 2 and as bool False, so each getter must look only among
    // the values of its own type.
    EXPECT_EQ(ConfigManager::GetIntVariable("demoMode"), 2);
    EXPECT_FALSE(ConfigManager::GetBoolVariable("demoMode"));
    EXPECT_EQ(ConfigManager::GetStringVariable("avatarName"), "Guest & friend");
  });
}

TEST(ConfigManager, AnExistingConfigIsLoadedAndNotRewritten) {
  RunInFreshProcess([] {
    Sandbox box;
    box.Enter();
    box.WriteResource("DefaultVarConfig.xml", k_defaults);
    // maxLevel has three values here, 5 in the defaults, 99 in the constants and 2 in the user's
    // file, so the value read tells which source it came from.
    box.WriteResource("ConstantsConfig.xml", Document({"<int name=\"maxLevel\" value=\"99\" />"}));
    fs::create_directories(box.LocalFolder());
    const std::string mine = Document({"<int name=\"maxLevel\" value=\"2\" />", "<bool name=\"MSAA\" value=\"False\" />"});
    WriteFileBytes(box.LocalFile("config.xml"), mine);

    ConfigManager::LoadConfig();

    EXPECT_EQ(ReadFileBytes(box.LocalFile("config.xml")), mine);
    EXPECT_EQ(ConfigManager::GetIntVariable("maxLevel"), 2);
    EXPECT_FALSE(ConfigManager::GetBoolVariable("MSAA"));
    // The constants are a store of their own.
    EXPECT_EQ(ConfigManager::m_constants.GetInt("maxLevel"), 99);
  });
}

TEST(ConfigManager, AMissingVariableIsRestoredFromTheDefaultsAndSavedWithTheNextSave) {
  RunInFreshProcess([] {
    Sandbox box;
    box.Enter();
    box.WriteResource("DefaultVarConfig.xml", k_defaults);
    fs::create_directories(box.LocalFolder());
    const std::string mine = Document({"<bool name=\"MSAA\" value=\"False\" />"});
    WriteFileBytes(box.LocalFile("config.xml"), mine);
    ConfigManager::LoadConfig();

    TestSupport::LogCapture log;
    EXPECT_EQ(ConfigManager::GetIntVariable("maxLevel"), 5);
    EXPECT_EQ(log.Count("Trying to get a variable \"maxLevel\" that does not exist!!! Trying to reset it"), 1u)
        << log.Text();
    EXPECT_FALSE(log.Has("Reset of settings didn't help"));
    // The read restored the value in memory only.
    EXPECT_EQ(ReadFileBytes(box.LocalFile("config.xml")), mine);

    log.Clear();
    // The first read put the default into the store, so this one finds it and logs nothing.
    EXPECT_EQ(ConfigManager::GetIntVariable("maxLevel"), 5);
    EXPECT_EQ(log.Text(), "");

    ConfigManager::SaveConfig();
    EXPECT_EQ(IntValueIn(box.LocalFile("config.xml"), "maxLevel"), "5");
    // Only that one variable came from the defaults.
    EXPECT_FALSE(ConfigManager::GetBoolVariable("MSAA"));
    // skyboxID is also missing from the user's file but was never read, so nothing restored it and
    // the save leaves it out.
    EXPECT_EQ(IntValueIn(box.LocalFile("config.xml"), "skyboxID"), "(absent)");
  });
}

// A user's file that holds a setting under another type than its default
// (the VR selector's "foveatedRendering" as a number): the reader of the
// text gets the default's text, never the number.
TEST(ConfigManager, ASettingOfTheWrongTypeInTheUsersFileReadsAsItsDefault) {
  RunInFreshProcess([] {
    Sandbox box;
    box.Enter();
    box.WriteResource("DefaultVarConfig.xml", Document({"<string name=\"foveatedRendering\" value=\"Auto\" />"}));
    fs::create_directories(box.LocalFolder());
    WriteFileBytes(box.LocalFile("config.xml"), Document({"<int name=\"foveatedRendering\" value=\"1\" />"}));
    ConfigManager::LoadConfig();
    // The int entry does not satisfy a string lookup. The name counts as missing for that type and
    // is restored from the defaults.
    EXPECT_EQ(ConfigManager::GetStringVariable("foveatedRendering"), "Auto");
  });
}

TEST(ConfigManager, AVariableTheDefaultsLackGivesZeroAfterBothWarningsEachTime) {
  RunInFreshProcess([] {
    Sandbox box;
    box.Enter();
    box.WriteResource("DefaultVarConfig.xml", k_defaults);
    ConfigManager::LoadConfig();
    const fs::path config = box.LocalFile("config.xml");

    // Two rounds show that a failed lookup is not remembered: the second one warns in full again.
    for (int attempt = 0; attempt < 2; ++attempt) {
      SCOPED_TRACE(attempt);
      fs::remove(config);
      TestSupport::LogCapture log;
      // "MSAA" exists only as a bool.
      EXPECT_EQ(ConfigManager::GetIntVariable("MSAA"), 0);
      EXPECT_EQ(log.Count("Trying to get a variable \"MSAA\" that does not exist!!! Trying to reset it"), 1u);
      EXPECT_EQ(log.Count("Reset of settings didn't help. Stopping"), 1u);
      EXPECT_EQ(log.Count("File:"), 2u) << log.Text();
      // A read writes nothing, not even a file that went missing.
      EXPECT_FALSE(fs::exists(config));
    }
    // The other getters have their own zero for an unknown name: a null vector, an empty string,
    // false or 0.
    EXPECT_EQ(ConfigManager::GetVec2Variable("nowhere"), glm::vec2(0.0f));
    EXPECT_EQ(ConfigManager::GetVec3Variable("nowhere"), glm::vec3(0.0f));
    EXPECT_EQ(ConfigManager::GetStringVariable("nowhere"), "");
    EXPECT_FALSE(ConfigManager::GetBoolVariable("nowhere"));
    EXPECT_EQ(ConfigManager::GetFloatVariable("nowhere"), 0.0f);
  });
}

TEST(ConfigManager, SettersSaveAtOnceAndCallTheCallbackOncePerChange) {
  RunInFreshProcess([] {
    Sandbox box;
    box.Enter();
    box.WriteResource("DefaultVarConfig.xml", k_defaults);
    ConfigManager::Init();
    ConfigManager::LoadConfig();
    const fs::path config = box.LocalFile("config.xml");

    int calls = 0;
    std::string seenOnDisk;
    ConfigManager::SetVariableChangedCallback([&] {
      ++calls;
      // Reading the file inside the callback shows the order: had the save come later, this would
      // still see "5".
      seenOnDisk = IntValueIn(config, "maxLevel");
    });
    ConfigManager::SetIntVariable("maxLevel", 9);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seenOnDisk, "9");  // saved before the listener hears of it
    EXPECT_EQ(IntValueIn(config, "maxLevel"), "9");
    EXPECT_FALSE(fs::exists(box.LocalFile("config.tmp")));

    ConfigManager::SetBoolVariable("demoMode", true);
    ConfigManager::SetFloatVariable("globalAudioGain", 0.25f);
    ConfigManager::SetStringVariable("avatarName", "Ada");
    ConfigManager::SetVec2Variable("podiumOffset", glm::vec2(3.0f, 4.0f));
    ConfigManager::SetVec3Variable("teleprompterPosition", glm::vec3(1.0f, 2.0f, 3.0f));
    // One call for maxLevel and one for each of the five setters above.
    EXPECT_EQ(calls, 6);
    // Resets and plain saves are no changes to announce.
    ConfigManager::SaveConfig();
    ConfigManager::ResetVariable("maxLevel");
    ConfigManager::ResetConfig();
    EXPECT_EQ(calls, 6);

    // Init drops the callback: the next set changes the value to 10, but the count stays at 6.
    ConfigManager::Init();
    ConfigManager::SetIntVariable("maxLevel", 10);
    EXPECT_EQ(calls, 6);
    ConfigManager::SetVariableChangedCallback([&] { ++calls; });
    // An empty function takes the place of the counting one. Calling an empty std::function throws
    // std::bad_function_call, so the manager must not call it when the next set announces its
    // change.
    ConfigManager::SetVariableChangedCallback(std::function<void()>());
    ConfigManager::SetIntVariable("maxLevel", 11);
    EXPECT_EQ(calls, 6);
    EXPECT_EQ(IntValueIn(config, "maxLevel"), "11");
  });
}

TEST(ConfigManager, ResetsRestoreDefaultsAndKeepOtherVariables) {
  RunInFreshProcess([] {
    Sandbox box;
    box.Enter();
    box.WriteResource("DefaultVarConfig.xml", k_defaults);
    ConfigManager::LoadConfig();
    const fs::path config = box.LocalFile("config.xml");
    ConfigManager::SetIntVariable("maxLevel", 7);
    ConfigManager::SetIntVariable("skyboxID", 8);
    // The defaults do not know this name; it lets the test see that a full reset leaves such a
    // variable alone.
    ConfigManager::SetIntVariable("userOnly", 1);

    // A name the defaults lack: the file is written again, unchanged.
    const std::string before = ReadFileBytes(config);
    // With the file removed, its return proves that the reset wrote it, and the equal bytes prove
    // that no value changed.
    fs::remove(config);
    ConfigManager::ResetVariable("notInTheDefaults");
    EXPECT_EQ(ReadFileBytes(config), before);

    ConfigManager::ResetVariable("maxLevel");
    EXPECT_EQ(ConfigManager::GetIntVariable("maxLevel"), 5);
    // Resetting one variable must not pull the others back: 8 was set above, while the default is
    // 3.
    EXPECT_EQ(ConfigManager::GetIntVariable("skyboxID"), 8);
    EXPECT_EQ(IntValueIn(config, "maxLevel"), "5");

    // The full reset covers the variables that the defaults name, so skyboxID goes from 8 to 3,
    // while userOnly keeps its 1.
    ConfigManager::ResetConfig();
    EXPECT_EQ(ConfigManager::GetIntVariable("skyboxID"), 3);
    EXPECT_EQ(IntValueIn(config, "userOnly"), "1");
    EXPECT_EQ(ConfigTest::CheckConfig(config), "");
  });
}

// Walks through the exchange with the host in order: CreateTempConfig makes the copy, the host
// edits it, CopyTempToConfig puts it in place, and only a later LoadConfig brings the edited
// values into memory.
TEST(ConfigManager, TheHostEditsACopyThatIsPutInPlaceWithoutReloading) {
  RunInFreshProcess([] {
    Sandbox box;
    box.Enter();
    box.WriteResource("DefaultVarConfig.xml", k_defaults);
    const fs::path config = box.LocalFile("config.xml");
    const fs::path copy = box.LocalFile("temp_config.xml");

    // Nothing to copy yet: no file is made, the path is still given.
    EXPECT_EQ(ConfigManager::CreateTempConfig(), copy);
    EXPECT_FALSE(fs::exists(copy));

    ConfigManager::LoadConfig();
    EXPECT_EQ(ConfigManager::CreateTempConfig(), copy);
    EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(config));

    std::string edited = ReadFileBytes(copy);
    const std::string from = "name=\"maxLevel\" value=\"5\"";
    ASSERT_NE(edited.find(from), std::string::npos);
    edited.replace(edited.find(from), from.size(), "name=\"maxLevel\" value=\"12\"");
    WriteFileBytes(copy, edited);

    ConfigManager::CopyTempToConfig();
    EXPECT_EQ(ReadFileBytes(config), edited);
    EXPECT_FALSE(fs::exists(box.LocalFile("config.tmp")));
    // The file already says 12 while memory still holds 5. A save at this point would write the 5
    // back, so the load has to come first.
    EXPECT_EQ(ConfigManager::GetIntVariable("maxLevel"), 5);
    ConfigManager::LoadConfig();
    EXPECT_EQ(ConfigManager::GetIntVariable("maxLevel"), 12);

    // A newer copy replaces the older one.
    ConfigManager::SetIntVariable("maxLevel", 13);
    ConfigManager::CreateTempConfig();
    EXPECT_EQ(IntValueIn(copy, "maxLevel"), "13");

    // A copy the host broke does not take the settings with it.
    WriteFileBytes(copy, edited.substr(0, edited.size() / 2));
    TestSupport::LogCapture log;
    // Taken before the call, so it holds maxLevel 13; the half file must not replace it.
    const std::string kept = ReadFileBytes(config);
    ConfigManager::CopyTempToConfig();
    EXPECT_EQ(ReadFileBytes(config), kept);
    EXPECT_TRUE(log.Has("is not a readable configuration; \"config.xml\" is kept")) << log.Text();
  });
}

TEST(ConfigManager, ADamagedConfigIsReportedKeptAndHealedVariableByVariable) {
  RunInFreshProcess([] {
    Sandbox box;
    box.Enter();
    box.WriteResource("DefaultVarConfig.xml", k_defaults);
    fs::create_directories(box.LocalFolder());
    const fs::path config = box.LocalFile("config.xml");
    // The file stops inside the value of maxLevel, after the digits 12 and before the closing
    // quote. skyboxID stands whole before the cut.
    const std::string damaged = "<?xml version=\"1.0\"?>\n<config>\n\t<int name=\"skyboxID\" value=\"6\" />\n\t<int name=\"maxLevel\" value=\"12";
    WriteFileBytes(config, damaged);

    TestSupport::LogCapture log;
    ConfigManager::LoadConfig();
    EXPECT_TRUE(log.Has("The configuration file \"" + config.string() + "\" is damaged")) << log.Text();
    EXPECT_EQ(ReadFileBytes(config), damaged);

    // The whole variable before the damage is kept; the cut one comes back
    // from the defaults rather than as a fragment.
    EXPECT_EQ(ConfigManager::GetIntVariable("skyboxID"), 6);
    // A fragment would read as 12; the 5 shows that the cut variable was dropped and then restored
    // by this read.
    EXPECT_EQ(ConfigManager::GetIntVariable("maxLevel"), 5);
    // Reading heals nothing on disk; the next save does.
    EXPECT_EQ(ReadFileBytes(config), damaged);
    // By now both values are in memory, 6 from the file and 5 from the defaults, so the save can
    // write them as a well-formed file.
    ConfigManager::SaveConfig();
    EXPECT_EQ(IntValueIn(config, "skyboxID"), "6");
    EXPECT_EQ(IntValueIn(config, "maxLevel"), "5");
    EXPECT_EQ(ConfigTest::Xmllint(config), "");
  });
}

// A settings file that does not parse whole is copied aside before any save
// can write over it, once per content, and the user is told where the copy
// is; a whole one is not copied.
TEST(ConfigManager, ADamagedConfigIsCopiedAsideBeforeAnythingIsSavedOverIt) {
  struct Case {
    const char* name;
    std::string bytes;
    bool damaged;
  };
  // The undamaged file from which most cases are derived by a single edit, so such a case differs
  // from it at one spot.
  const std::string whole =
      Document({"<int name=\"skyboxID\" value=\"6\" />", "<int name=\"maxLevel\" value=\"9\" />"});
  // In the first case the searched text up to the 9 is 7 characters long, so the cut falls right
  // after the opening quote and loses the digit. The joined case removes what lies between the 6
  // of skyboxID and the end of the name maxLevel, which leaves one element with two value
  // attributes, something XML forbids. The binary case passes its length of 16 because it contains
  // null bytes, at which a plain C string would end.
  const std::vector<Case> cases = {
      {"cut inside a variable", whole.substr(0, whole.find("value=\"9") + 7), true},
      {"cut after a variable", whole.substr(0, whole.find("<int name=\"maxLevel\"")), true},
      {"a byte flipped in a tag", std::string(whole).replace(whole.find("<int"), 1, "\x01"), true},
      {"another root element", "<?xml version=\"1.0\"?>\n<settings><int name=\"maxLevel\" value=\"9\" /></settings>\n",
       true},
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), true},
      // What a lenient parse reads whole, and libxml2 does not.
      {"a damaged declaration", std::string(whole).replace(whole.find("version=\""), 8, "ver\"ion="), true},
      {"another version", std::string(whole).replace(whole.find("1.0"), 3, "1.0lu"), true},
      {"a reference XML does not define", std::string(whole).replace(whole.find("\"6\""), 3, "\"&a=p;6\""), true},
      {"two elements joined by a cut",
       std::string(whole).replace(whole.find("\" />"), std::strlen("\" />\n\t<int name=\"maxLevel"), " -Level"), true},
      {"a \"<\" in a value", std::string(whole).replace(whole.find("\"6\""), 3, "\"6</config>\""), true},
      {"text before the declaration", "name=\"a\" val" + whole, true},
      {"a value that is not UTF-8", std::string(whole).replace(whole.find("\"6\""), 3, "\"6\x85\""), true},
      {"whole", whole, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunInFreshProcess([&c] {
      Sandbox box;
      box.Enter();
      box.WriteResource("DefaultVarConfig.xml", k_defaults);
      fs::create_directories(box.LocalFolder());
      const fs::path config = box.LocalFile("config.xml");
      WriteFileBytes(config, c.bytes);

      // Lists the copies by the fixed start of their names; rfind with position 0 can match only
      // at the beginning. What follows the prefix is left open.
      const auto copies = [&box] {
        std::vector<fs::path> found;
        for (const auto& item : fs::directory_iterator(box.LocalFolder()))
          if (item.path().filename().string().rfind("config.xml.damaged-", 0) == 0) found.push_back(item.path());
        return found;
      };
      TestSupport::LogCapture log;
      ConfigManager::LoadConfig();
      const std::vector<fs::path> made = copies();
      // The one undamaged file must leave no trace of copying. The return leaves the lambda, and
      // so ends this child's scenario, not the loop over the cases.
      if (!c.damaged) {
        EXPECT_TRUE(made.empty());
        EXPECT_FALSE(log.Has("copied to")) << log.Text();
        return;
      }
      ASSERT_EQ(made.size(), 1u) << log.Text();
      EXPECT_TRUE(ReadFileBytes(made.front()) == c.bytes);
      EXPECT_EQ(log.Count("The damaged configuration file \"" + config.string() + "\" is copied to \"" +
                          made.front().string() + "\""),
                1u)
          << log.Text();
      // The save writes the settings read; the copy keeps what was there.
      ConfigManager::SetIntVariable("maxLevel", 11);
      ConfigManager::SaveConfig();
      EXPECT_EQ(IntValueIn(config, "maxLevel"), "11");
      EXPECT_EQ(ConfigTest::Xmllint(config), "");
      EXPECT_TRUE(ReadFileBytes(made.front()) == c.bytes);
      // The same damage found again points at the copy made the first time.
      WriteFileBytes(config, c.bytes);
      TestSupport::LogCapture again;
      ConfigManager::LoadConfig();
      // The same list means that no second copy was made for equal content.
      EXPECT_EQ(copies(), made);
      EXPECT_TRUE(again.Has("is copied to \"" + made.front().string() + "\"")) << again.Text();
    });
  }
}

namespace {

// What shows that a file was written: a save replaces it by rename, so
// the inode changes; an overwrite in place changes the time and size.
struct FileIdentity {
  bool exists = false;
  ino_t inode = 0;
  std::int64_t modifiedNs = 0;
  std::string bytes;
  // Compares the four fields, so two missing files are equal: both keep the default values.
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const fs::path& file) {
  FileIdentity identity;
  struct stat status {};
  // A file for which stat fails, such as a missing one, gives the default identity, with exists
  // false and inode 0.
  if (::stat(file.c_str(), &status) != 0) return identity;
  identity.exists = true;
  identity.inode = status.st_ino;
  // The seconds are widened to 64 bits before the multiplication. 2 s and 5 ns become 2000000005,
  // so two writes within one second can still differ.
  identity.modifiedNs = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  identity.bytes = ReadFileBytes(file);
  return identity;
}

// Every getter, on a variable the file holds, one that only the defaults
// hold, and one that nothing defines.
void ReadEverything(int times) {
  for (int i = 0; i < times; ++i) {
    ConfigManager::GetIntVariable("maxLevel");
    ConfigManager::GetIntVariable("skyboxID");
    // Nothing defines this name, so each round runs the whole failed restore again instead of
    // finding a stored value.
    ConfigManager::GetIntVariable("undefinedInt");
    ConfigManager::GetBoolVariable("MSAA");
    ConfigManager::GetBoolVariable("undefinedBool");
    ConfigManager::GetFloatVariable("globalAudioGain");
    ConfigManager::GetFloatVariable("undefinedFloat");
    ConfigManager::GetStringVariable("avatarName");
    ConfigManager::GetStringVariable("undefinedString");
    ConfigManager::GetVec2Variable("podiumOffset");
    ConfigManager::GetVec3Variable("teleprompterPosition");
    ConfigManager::GetVec3Variable("undefinedVec3");
  }
}

}  // namespace

TEST(ConfigManager, ReadingVariablesNeverWritesTheConfig) {
  struct Case {
    const char* name;
    bool configBefore;  // a "config.xml" of the user's exists
    bool load;          // LoadConfig ran before the reads
  };
  // The four combinations of a user's file being there and LoadConfig having run; reads without a
  // load must leave the disk alone too.
  const Case cases[] = {
      {"loaded from the user's file", true, true},
      {"loaded at first start", false, true},
      {"never loaded, the user's file there", true, false},
      {"never loaded, no file", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunInFreshProcess([&c] {
      Sandbox box;
      box.Enter();
      box.WriteResource("DefaultVarConfig.xml", k_defaults);
      const fs::path config = box.LocalFile("config.xml");
      if (c.configBefore) {
        fs::create_directories(box.LocalFolder());
        WriteFileBytes(config, Document({"<int name=\"maxLevel\" value=\"8\" />"}));
      }
      if (c.load) ConfigManager::LoadConfig();
      const FileIdentity before = IdentityOf(config);
      // Without a user's file, the load itself writes one, so the file is absent only in the last
      // case.
      EXPECT_EQ(before.exists, c.configBefore || c.load);

      // Twelve reads a round make 1200 reads, among them 500 of undefined names.
      ReadEverything(100);
      EXPECT_EQ(ConfigManager::GetIntVariable("skyboxID"), 3);
      EXPECT_EQ(ConfigManager::GetIntVariable("undefinedInt"), 0);

      EXPECT_TRUE(IdentityOf(config) == before);
      EXPECT_FALSE(fs::exists(box.LocalFile("config.tmp")));

      // An explicit save still writes, with what the reads restored.
      ConfigManager::SaveConfig();
      const FileIdentity after = IdentityOf(config);
      ASSERT_TRUE(after.exists);
      // The new file exists beside the old one until the rename, so the two inodes differ. If
      // there was no file before, the earlier inode is 0 and differs too.
      EXPECT_NE(after.inode, before.inode);
      EXPECT_EQ(IntValueIn(config, "skyboxID"), "3");
      // The user's 8 is in memory only if the file was there and was loaded. Without the load, the
      // reads took 5 from the defaults, and the save writes what memory holds.
      EXPECT_EQ(IntValueIn(config, "maxLevel"), c.configBefore && c.load ? "8" : "5");
      EXPECT_EQ(IntValueIn(config, "undefinedInt"), "(absent)");
    });
  }
}

// With no defaults and no constants there is nothing to store. The file is still written, as an
// empty root element, and the absence is not logged.
TEST(ConfigManager, MissingResourcesLoadNothingAndStillWriteTheConfig) {
  RunInFreshProcess([] {
    Sandbox box;
    box.Enter();
    TestSupport::LogCapture log;
    ConfigManager::LoadConfig();
    EXPECT_EQ(ReadFileBytes(box.LocalFile("config.xml")), "<?xml version=\"1.0\"?>\n<config />\n");
    EXPECT_EQ(log.Text(), "");
  });
}

TEST(ConfigManager, AFailedSaveLeavesTheOldFile) {
  RunInFreshProcess([] {
    Sandbox box;
    box.Enter();
    box.WriteResource("DefaultVarConfig.xml", k_defaults);
    ConfigManager::LoadConfig();
    const fs::path config = box.LocalFile("config.xml");
    const std::string before = ReadFileBytes(config);

    // A folder where the temporary file must go makes every write fail.
    fs::create_directory(box.LocalFile("config.tmp"));
    TestSupport::LogCapture log;
    // The new value reaches memory although the save fails, so the file keeps its old bytes while
    // the getter already gives 77.
    ConfigManager::SetIntVariable("maxLevel", 77);
    EXPECT_EQ(ReadFileBytes(config), before);
    EXPECT_TRUE(log.Has("Could not create \"" + box.LocalFile("config.tmp").string() + "\"")) << log.Text();
    EXPECT_EQ(ConfigManager::GetIntVariable("maxLevel"), 77);

    // fs::remove also deletes an empty folder. With the name free again, the next save brings the
    // file up to the 77 held in memory.
    fs::remove(box.LocalFile("config.tmp"));
    ConfigManager::SaveConfig();
    EXPECT_EQ(IntValueIn(config, "maxLevel"), "77");
  });
}
