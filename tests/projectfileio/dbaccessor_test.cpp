/*
 * Tests the key-value store under a project: opening and closing, experiments as key prefixes,
 * typed and raw values, prefix walks, copies, deletions and the record of changes. Most tests take
 * an already open accessor from a TestDatabase and check the stored keys through GetRaw or
 * KeysUnder. Raw calls use a key as given, whereas PutValue<int>, Delete and the experiment calls
 * put the current experiment and "::" before it, so the order of SetExperiment and later writes
 * decides where these land. Copies of an accessor share one database and one current experiment.
 * Tests of durability close the database and open it again, so that what they read comes from
 * disk.
 */
#include "projectfileio/dbaccessor.h"

#include <gtest/gtest.h>

#include <functional>

#include "databasegrowthlimit.h"
#include "dbtestdatabase.h"

namespace {

using ProjectIO::DBAccessor;
using ProjectIO::DBIterator;

// Returns full keys, experiment name included, in the byte order of the store. Records with empty
// values are listed too, unlike in GetAllWithPrefix. A closed accessor gives an iterator that is
// invalid from the start, hence an empty list.
std::vector<std::string> KeysUnder(const DBAccessor& accessor, const std::string& prefix) {
  std::vector<std::string> keys;
  for (DBIterator it(accessor, prefix); it.IsValid(); it.Next()) keys.push_back(it.GetKey());
  return keys;
}

// A closed accessor answers without throwing: data operations report false, reads give the
// caller's default, and lists and walks are empty.
TEST(DBAccessor, NewAccessorIsClosedAndRefusesDataOperations) {
  DBAccessor accessor;
  EXPECT_FALSE(accessor.IsOpen());
  EXPECT_EQ(accessor.GetExperimentName(), "default");
  EXPECT_TRUE(accessor.GetPath().empty());
  std::string bytes;
  EXPECT_FALSE(accessor.GetRaw("k", bytes));
  EXPECT_FALSE(accessor.PutRaw("k", "v"));
  EXPECT_FALSE(accessor.DeleteRange(""));
  EXPECT_FALSE(accessor.CopyPrefix("a::", "b::"));
  EXPECT_EQ(accessor.GetValue<std::string>("k", "fallback"), "fallback");
  EXPECT_EQ(accessor.GetValue<int>("k", 17), 17);
  EXPECT_EQ(accessor.LoadCurrentExperiment(), "default");
  EXPECT_TRUE(accessor.GetDirectories().empty());
  EXPECT_FALSE(DBIterator(accessor, "").IsValid());
  accessor.SetExperiment("default");
  EXPECT_EQ(accessor.GetExperimentName(), "default");
}

TEST(DBAccessor, OpenRegistersDefaultAndRefusesAnExistingDatabaseWhenAsked) {
  TestDatabase db;
  EXPECT_TRUE(db.Accessor().IsOpen());
  EXPECT_EQ(db.Accessor().GetDirectories(), std::vector<std::string>{"default"});
  db.Accessor().PutValue<std::string>("citation", "kept");
  db.Accessor().Close();
  EXPECT_FALSE(db.Accessor().IsOpen());
  // The path outlives Close, which is what lets the same accessor be opened again below without
  // another SetPath.
  EXPECT_EQ(db.Accessor().GetPath(), db.Folder().wstring());

  // The second argument asks for a new database only, so with one already in the folder Open fails
  // and leaves the accessor closed. The next Open, without that demand, finds the earlier value
  // intact.
  EXPECT_FALSE(db.Accessor().Open(false, true));
  EXPECT_FALSE(db.Accessor().IsOpen());
  ASSERT_TRUE(db.Accessor().Open(false, false));
  EXPECT_EQ(db.Accessor().GetValue<std::string>("citation", ""), "kept");
}

// The shared state works in both directions: an experiment chosen through one copy is current in
// the others, and closing one copy closes them all. Code holding a copy must therefore expect it
// to be closed from elsewhere.
TEST(DBAccessor, CopiesShareDatabaseAndCurrentExperiment) {
  TestDatabase db;
  DBAccessor manager;
  EXPECT_FALSE(manager.IsOpen());
  manager = db.Accessor();
  DBAccessor copy(manager);
  copy.AddDirectory("exp");
  copy.SetExperiment("exp");
  EXPECT_EQ(db.Accessor().GetExperimentName(), "exp");
  EXPECT_EQ(manager.LoadCurrentExperiment(), "exp");
  copy.Close();
  EXPECT_FALSE(db.Accessor().IsOpen());
}

TEST(DBAccessor, SetExperimentIgnoresUnregisteredNames) {
  TestDatabase db;
  DBAccessor& accessor = db.Accessor();
  accessor.SetExperiment("nowhere");
  EXPECT_EQ(accessor.GetExperimentName(), "default");
  std::string bytes;
  // A refused name writes no record at all, so LoadCurrentExperiment falls back to "default".
  EXPECT_FALSE(accessor.GetRaw("currentExp", bytes));
  EXPECT_EQ(accessor.LoadCurrentExperiment(), "default");
  EXPECT_FALSE(accessor.HasDirectory("nowhere"));

  accessor.AddDirectory("a");
  EXPECT_TRUE(accessor.HasDirectory("a"));
  accessor.SetExperiment("a");
  // The refusal keeps the experiment that was current, here "a", and does not fall back to
  // "default".
  accessor.SetExperiment("nowhere");
  EXPECT_EQ(accessor.GetExperimentName(), "a");
  EXPECT_EQ(accessor.LoadCurrentExperiment(), "a");
}

TEST(DBAccessor, ListsDirectoriesInKeyOrder) {
  TestDatabase db;
  db.Accessor().AddDirectory("b");
  db.Accessor().AddDirectory("a");
  // The default experiment was registered on opening, and registering it again adds no second
  // entry.
  db.Accessor().AddDirectory("default");
  EXPECT_EQ(db.Accessor().GetDirectories(), (std::vector<std::string>{"a", "b", "default"}));
}

// The deletion has to match "a::" with its separator. Matching "a" alone would also take
// "ab::count" and "ab::name".
TEST(DBAccessor, DeleteDirectoryKeepsExperimentsSharingItsFirstCharacters) {
  TestDatabase db;
  DBAccessor& accessor = db.Accessor();
  for (const char* name : {"a", "ab"}) {
    accessor.AddDirectory(name);
    accessor.SetExperiment(name);
    accessor.PutValue<int>("count", 3);
    accessor.PutExperimentValue("name", std::string(name));
  }
  EXPECT_TRUE(accessor.DeleteDirectory("a"));
  EXPECT_FALSE(accessor.HasDirectory("a"));
  EXPECT_TRUE(KeysUnder(accessor, "a::").empty());
  EXPECT_EQ(KeysUnder(accessor, "ab::"), (std::vector<std::string>{"ab::count", "ab::name"}));
  EXPECT_EQ(accessor.GetDirectories(), (std::vector<std::string>{"ab", "default"}));
}

TEST(DBAccessor, PrefixWalkSkipsEmptyValuesInByteOrder) {
  TestDatabase db;
  DBAccessor& accessor = db.Accessor();
  // A float is stored under the key as given, so the experiment has to be spelled out here.
  // PutValue<int> would put it in front by itself.
  accessor.PutValue<float>("default::pt9", 9.0f);
  accessor.PutValue<float>("default::pt10", 10.0f);
  accessor.PutRaw("default::pt5", "");
  accessor.PutValue<float>("default::pu1", 1.0f);  // past the prefix
  accessor.PutValue<float>("default::p", 0.5f);    // the prefix itself
  // The stale entry shows that GetAllWithPrefix replaces the contents of the vector instead of
  // appending to them.
  std::vector<std::pair<std::string, float>> found{{"stale", 0.0f}};
  EXPECT_TRUE(accessor.GetAllWithPrefix("default::pt", found));
  // Keys compare as bytes, not as numbers, so "pt10" precedes "pt9". The empty "pt5" is left out
  // here but still appears in the key walk below.
  EXPECT_EQ(found, (std::vector<std::pair<std::string, float>>{{"default::pt10", 10.0f}, {"default::pt9", 9.0f}}));
  EXPECT_EQ(KeysUnder(accessor, "default::pt"),
            (std::vector<std::string>{"default::pt10", "default::pt5", "default::pt9"}));

  // A whole key is also a valid prefix, so the walk stops on that record. An empty value leaves
  // the iterator valid, and only IsValueEmpty tells it apart.
  DBIterator it(accessor, "default::pt5");
  ASSERT_TRUE(it.IsValid());
  EXPECT_TRUE(it.IsValueEmpty());
  EXPECT_EQ(it.GetValueStream().GetSize(), 0u);
}

TEST(DBAccessor, RawIntIsFourBytesUnderTheExperimentKey) {
  TestDatabase db;
  DBAccessor& accessor = db.Accessor();
  EXPECT_EQ(accessor.GetValue<int>("missing", -5), -5);
  accessor.PutValue<int>("count", -2);
  std::string bytes;
  ASSERT_TRUE(accessor.GetRaw("default::count", bytes));
  // The value is stored with its lowest byte first: -2 is 0xFFFFFFFE, hence FE FF FF FF. The
  // explicit length matters for the strings below, whose zero bytes would otherwise end them
  // early.
  EXPECT_EQ(bytes, std::string("\xFE\xFF\xFF\xFF", 4));
  EXPECT_EQ(accessor.GetValue<int>("count", 0), -2);

  // Only the first four bytes count; fewer read as the default.
  accessor.PutRaw("default::long", std::string("\x01\x02\x00\x00\xFF", 5));
  EXPECT_EQ(accessor.GetValue<int>("long", 0), 0x0201);
  accessor.PutRaw("default::short", std::string("\x01\x02\x03", 3));
  EXPECT_EQ(accessor.GetValue<int>("short", 42), 42);

  accessor.AddDirectory("e2");
  accessor.SetExperiment("e2");
  EXPECT_EQ(accessor.GetValue<int>("count", 7), 7);
  // Deleting a key that "e2" does not hold still succeeds, and it leaves "default::count" alone.
  // That record goes only after the switch back to "default".
  EXPECT_TRUE(accessor.Delete("count"));
  accessor.SetExperiment("default");
  EXPECT_TRUE(accessor.Delete("count"));
  EXPECT_EQ(accessor.GetValue<int>("count", 7), 7);
}

// The limit covers the whole composed key: "default::" takes 9 bytes, so 1014 of the 2000
// characters remain. Longer keys that differ only after that point address the same record.
TEST(DBAccessor, CutsComposedKeysTo1023Bytes) {
  TestDatabase db;
  DBAccessor& accessor = db.Accessor();
  const std::string key(2000, 'k');
  EXPECT_EQ(accessor.ComposeKey(key), ("default::" + key).substr(0, 1023));
  accessor.PutValue<int>(key, 9);
  std::string bytes;
  EXPECT_TRUE(accessor.GetRaw(("default::" + key).substr(0, 1023), bytes));
  EXPECT_EQ(accessor.ComposeKey("x"), "default::x");
}

TEST(DBAccessor, DeleteRangeTouchesOnlyItsPrefix) {
  TestDatabase db;
  DBAccessor& accessor = db.Accessor();
  for (const char* key : {"default::m", "default::m::1", "default::m::2", "default::n::1", "default::l"})
    accessor.PutRaw(key, "v");
  // The prefix is completed to "default::m::", so both numbered records go, while "default::m",
  // which lacks the separator, stays.
  EXPECT_TRUE(accessor.DeleteAllWithPrefix("m::"));
  EXPECT_EQ(KeysUnder(accessor, "default::"),
            (std::vector<std::string>{"default::l", "default::m", "default::n::1"}));
  // A range without records counts as success.
  EXPECT_TRUE(accessor.DeleteRange("nothing here"));
}

// The copy replaces the family instead of merging into it: "b::pts::9" has no counterpart in "a"
// and disappears, while "b::keep" lies outside the prefix and stays.
TEST(DBAccessor, CopyBetweenExperimentsReplacesTheTargetFamily) {
  TestDatabase db;
  DBAccessor& accessor = db.Accessor();
  accessor.PutRaw("a::pts::1", "one");
  accessor.PutRaw("a::pts::2", "two");
  accessor.PutRaw("a::other", "x");
  accessor.PutRaw("b::pts::9", "old");
  accessor.PutRaw("b::keep", "k");
  EXPECT_TRUE(accessor.CopyPrefixBetweenExperiments("pts::", "a", "b"));
  EXPECT_EQ(KeysUnder(accessor, "b::"), (std::vector<std::string>{"b::keep", "b::pts::1", "b::pts::2"}));
  std::string value;
  ASSERT_TRUE(accessor.GetRaw("b::pts::2", value));
  EXPECT_EQ(value, "two");

  // A source without records leaves the target empty.
  EXPECT_TRUE(accessor.CopyPrefixBetweenExperiments("pts::", "c", "b"));
  EXPECT_EQ(KeysUnder(accessor, "b::"), std::vector<std::string>{"b::keep"});
  // Only the first occurrence of the source name is replaced.
  accessor.PutRaw("a::pts::a", "self");
  // The key "a::pts::a" must become "z::pts::a". Replacing each "a" would change the end of the
  // key as well.
  EXPECT_TRUE(accessor.CopyPrefixBetweenExperiments("pts::", "a", "z"));
  EXPECT_TRUE(accessor.GetRaw("z::pts::a", value));
}

// A copy replaces what the target held, so with source and target the same, clearing the target
// before the source is read would lose both records. The three ways of copying are each tried on
// the same family.
TEST(DBAccessor, CopyOntoItselfKeepsTheRecords) {
  TestDatabase db;
  DBAccessor& accessor = db.Accessor();
  accessor.PutRaw("a::pts::1", "one");
  accessor.PutRaw("a::pts::2", "two");
  EXPECT_TRUE(accessor.CopyPrefixBetweenExperiments("pts::", "a", "a"));
  EXPECT_TRUE(accessor.CopyPrefix("a::", "a::"));
  EXPECT_TRUE(accessor.CopyPrefixFromDatabase("pts::", "a", accessor));
  EXPECT_EQ(KeysUnder(accessor, "a::"), (std::vector<std::string>{"a::pts::1", "a::pts::2"}));
}

TEST(DBAccessor, CopiesWholeExperimentsAndBetweenDatabases) {
  TestDatabase db;
  DBAccessor& accessor = db.Accessor();
  accessor.PutRaw("a::x", "1");
  accessor.PutRaw("a::shader::1", "s");
  accessor.PutRaw("ab::x", "not a");
  // With the separator in the prefix the copy takes all of experiment "a" but not "ab::x".
  EXPECT_TRUE(accessor.CopyPrefix("a::", "c::"));
  EXPECT_EQ(KeysUnder(accessor, "c::"), (std::vector<std::string>{"c::shader::1", "c::x"}));

  TestDatabase other("other");
  other.Accessor().PutRaw("a::shader::2", "stale");
  other.Accessor().PutRaw("a::x", "untouched");
  // The accessor called is the target, and the one passed in is the source. Only the "shader::"
  // family of "a" is replaced, so the stale record goes and the target's own "a::x" keeps its
  // value.
  EXPECT_TRUE(other.Accessor().CopyPrefixFromDatabase("shader::", "a", accessor));
  EXPECT_EQ(KeysUnder(other.Accessor(), "a::"), (std::vector<std::string>{"a::shader::1", "a::x"}));
  std::string value;
  ASSERT_TRUE(other.Accessor().GetRaw("a::x", value));
  EXPECT_EQ(value, "untouched");

  DBAccessor closed;
  EXPECT_FALSE(other.Accessor().CopyPrefixFromDatabase("shader::", "a", closed));
}

TEST(DBAccessor, RecordsSurviveCompactionAndReopening) {
  TestDatabase db;
  DBAccessor& accessor = db.Accessor();
  for (int i = 0; i < 200; ++i) accessor.PutValue<std::int64_t>("k" + std::to_string(i), i);
  // The range takes k1, k10 to k19 and k100 to k199, which is 1 + 10 + 100 = 111 of the 200
  // records. So k150 is gone and k5 stays.
  accessor.DeleteRange("k1");
  accessor.Compact();
  accessor.Close();
  accessor.Compact();  // closed: nothing to do
  ASSERT_TRUE(accessor.Open(false, false));
  EXPECT_EQ(accessor.GetValue<std::int64_t>("k5", -1), 5);
  EXPECT_EQ(accessor.GetValue<std::int64_t>("k150", -1), -1);
  EXPECT_EQ(KeysUnder(accessor, "k").size(), 200u - 111u);
}

// Each kind of write after one the file system refused (a file size limit,
// as a full disk does) is still there when the database is opened again, by
// the engine and by another reader of the format (plyvel): the refused
// write leaves part of its record in the log, and the records written after
// it used to follow out of step with the log's blocks and be dropped as
// corrupt by the reopening.
TEST(DBAccessor, WritesAfterARefusedOneOutliveTheDatabase) {
  // Each case runs one kind of write straight after the refused one and names a key by which its
  // effect can be seen later. A null value means that the key must be gone.
  const struct {
    const char* what;
    std::function<bool(DBAccessor&)> write;
    const char* key;    // what the write leaves under this key,
    const char* value;  // or nothing (null)
  } cases[] = {
      {"a put", [](DBAccessor& a) { return a.PutRaw("after::put", "kept"); }, "after::put", "kept"},
      {"a deletion", [](DBAccessor& a) { return a.DeleteRaw("before::0"); }, "before::0", nullptr},
      {"a range deletion", [](DBAccessor& a) { return a.DeleteRange("before::1"); }, "before::1", nullptr},
      {"a batch",
       [](DBAccessor& a) {
         // Batch keys are raw as well, so the experiment is not put in front.
         DBAccessor::Batch batch;
         batch.puts.emplace_back("after::batch", "kept too");
         return a.ApplyBatch(batch);
       },
       "after::batch", "kept too"},
      {"a copy", [](DBAccessor& a) { return a.CopyPrefix("before::2", "after::copy"); }, "after::copy", "v2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDatabase db;
    DBAccessor& accessor = db.Accessor();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(accessor.PutRaw("before::" + std::to_string(i), "v" + std::to_string(i)));
    {
      // The limit must end with this block, before the next write. The 4000 bytes exceed the 300
      // of headroom, so the write fails part way through its record.
      const DatabaseGrowthLimit limit(db.Folder(), 300);
      EXPECT_FALSE(accessor.PutRaw("refused", std::string(4000, 'r')));
    }
    ASSERT_TRUE(c.write(accessor));
    // A further write after the one under test shows that the log stays readable beyond it, and
    // not just up to it.
    ASSERT_TRUE(accessor.PutRaw("after::last", "the last write"));
    accessor.Close();

    // Opening replays the log from disk, so records that the reader drops would be missing here,
    // even though the writes themselves had reported success.
    ASSERT_TRUE(accessor.Open(false, false));
    std::string value;
    EXPECT_FALSE(accessor.GetRaw("refused", value));
    EXPECT_EQ(accessor.GetRaw(c.key, value), c.value != nullptr);
    if (c.value != nullptr) EXPECT_EQ(value, c.value);
    ASSERT_TRUE(accessor.GetRaw("after::last", value));
    EXPECT_EQ(value, "the last write");
    // LevelDB lets only one process hold a database, so it has to be closed before the Python
    // reader can open it.
    accessor.Close();

    // What another reader finds: every key and its value, one per line.
    std::string listing;
    // With paranoid checks the reader raises an error on a damaged record instead of skipping it,
    // so a zero exit code already says that the log is whole.
    ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " -c " +
                                          TestSupport::ShellQuote("import plyvel, sys\n"
                                                                  "db = plyvel.DB(sys.argv[1], paranoid_checks=True)\n"
                                                                  "for k, v in db: print(k.decode(), v.decode())\n") +
                                          " " + TestSupport::ShellQuote(db.Folder().string()),
                                      &listing),
              0)
        << listing;
    EXPECT_NE(listing.find("after::last the last write\n"), std::string::npos) << listing;
    if (c.value != nullptr) {
      EXPECT_NE(listing.find(std::string(c.key) + " " + c.value + "\n"), std::string::npos) << listing;
    } else {
      // The space after the key is the separator the script prints, so the search matches the
      // complete key and not the start of a longer one.
      EXPECT_EQ(listing.find(std::string(c.key) + " "), std::string::npos) << listing;
    }
    EXPECT_EQ(listing.find("refused"), std::string::npos) << listing;
  }
}

// LevelDB keeps a second opening of a database out only when the folder is
// spelled as it was the first time: under another spelling a second instance
// would replay and delete the log the first one writes. Each spelling is
// refused, naming the folder, the first accessor keeps working and what it
// wrote outlives it; once it is closed, the folder opens under any spelling.
TEST(DBAccessor, ADatabaseOpenInThisProcessIsNotOpenedAgainUnderAnotherSpelling) {
  TestDatabase db;
  DBAccessor& first = db.Accessor();
  ASSERT_TRUE(first.PutRaw("kept", "before"));
  // The link sits beside the database folder, so its path shares no last component with the real
  // one and has to be resolved to be recognised.
  const std::filesystem::path link = db.Folder().parent_path() / "link";
  std::filesystem::create_directory_symlink(db.Folder(), link);
  const std::filesystem::path parent = db.Folder().parent_path();
  const std::string spellings[] = {
      db.Folder().string() + "/",
      (parent / "." / db.Folder().filename()).string(),
      (parent / "elsewhere" / ".." / db.Folder().filename()).string(),
      link.string(),
  };
  // The system resolves ".." only through a directory that exists, so this one has to be made
  // before the spellings are tried.
  std::filesystem::create_directory(parent / "elsewhere");
  for (const std::string& spelling : spellings) {
    SCOPED_TRACE(spelling);
    DBAccessor second;
    second.SetPath(VF::Path(spelling));
    std::string problem;
    EXPECT_FALSE(second.Open(false, false, problem));
    EXPECT_FALSE(second.IsOpen());
    // The message repeats the path as the caller spelled it, not the resolved one, and stays on a
    // single line.
    EXPECT_NE(problem.find(spelling), std::string::npos) << problem;
    EXPECT_NE(problem.find("already open in this process"), std::string::npos) << problem;
    EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
    problem.clear();
    // OpenWhole is a second way in and must meet the same refusal.
    EXPECT_FALSE(second.OpenWhole(problem));
    EXPECT_NE(problem.find("already open in this process"), std::string::npos) << problem;
    EXPECT_FALSE(second.PutRaw("lost", "through the second"));
    // Written after each refusal, so the value left at the end is the one for the last spelling,
    // the link. That is what the check after reopening expects.
    ASSERT_TRUE(first.PutRaw("kept", "after " + spelling));
  }
  ASSERT_TRUE(first.PutRaw("last", "the last write"));
  first.Close();

  DBAccessor again;
  // This path is yet another spelling, the link with a trailing slash. It opens because the first
  // accessor has let go of the folder.
  again.SetPath(VF::Path(link.string() + "/"));
  std::string problem;
  ASSERT_TRUE(again.OpenWhole(problem)) << problem;
  std::string value;
  ASSERT_TRUE(again.GetRaw("kept", value));
  EXPECT_EQ(value, "after " + link.string());
  ASSERT_TRUE(again.GetRaw("last", value));
  EXPECT_EQ(value, "the last write");
  EXPECT_FALSE(again.GetRaw("lost", value));
  // The folder is free again for the first accessor once this one is gone.
  again.Close();
  // Closing has to release the folder whichever spelling it was opened under: here it was the
  // link, and the first accessor uses the plain path.
  ASSERT_TRUE(first.Open(false, false));
  EXPECT_TRUE(first.GetRaw("last", value));
}

}  // namespace

namespace {

// A write counts as a change only when the database then holds something
// else: what a session that only looks at a project does must not count.
TEST(DBAccessor, OnlyWritesThatChangeWhatTheDatabaseHoldsCountAsChanges) {
  // A write to try on a freshly opened database, and whether HasChanged must then be true.
  struct Case {
    const char* what;
    std::function<void(DBAccessor&)> write;
    bool changes;
  };
  // The first group of writes leaves the stored records as they were, either because the bytes are
  // equal or because there is nothing to act on. An empty value for a new key still counts, since
  // the key itself is new.
  const Case cases[] = {
      {"the stored bytes put again", [](DBAccessor& a) { a.PutRaw("k", "v"); }, false},
      {"a typed value put again", [](DBAccessor& a) { a.PutValue<int>("n", 7); }, false},
      {"a missing key deleted", [](DBAccessor& a) { a.Delete("none"); }, false},
      {"an empty range deleted", [](DBAccessor& a) { a.DeleteRange("none::"); }, false},
      {"an empty prefix copied", [](DBAccessor& a) { a.CopyPrefix("none::", "other::"); }, false},
      {"the current experiment selected", [](DBAccessor& a) { a.SetExperiment("default"); }, false},
      {"an unregistered experiment selected", [](DBAccessor& a) { a.SetExperiment("unknown"); }, false},
      {"a compaction", [](DBAccessor& a) { a.Compact(); }, false},
      {"other bytes", [](DBAccessor& a) { a.PutRaw("k", "w"); }, true},
      {"an empty value where there was none", [](DBAccessor& a) { a.PutRaw("new", ""); }, true},
      {"another typed value", [](DBAccessor& a) { a.PutValue<int>("n", 8); }, true},
      {"a key deleted", [](DBAccessor& a) { a.Delete("n"); }, true},
      {"a range deleted", [](DBAccessor& a) { a.DeleteRange("k"); }, true},
      {"a prefix copied", [](DBAccessor& a) { a.CopyPrefix("k", "copy"); }, true},
      {"an experiment deleted", [](DBAccessor& a) { a.DeleteDirectory("exp"); }, true},
      {"another experiment selected", [](DBAccessor& a) { a.SetExperiment("exp"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDatabase db;
    DBAccessor& accessor = db.Accessor();
    // Every case starts from the same records: "k" under its raw key, "n" under "default::n", and
    // a registered but unselected "exp". The cases rely on these exact values, such as 7 for "n".
    accessor.PutRaw("k", "v");
    accessor.PutValue<int>("n", 7);
    accessor.AddDirectory("exp");
    // Setting up has changed the database, so it is closed and opened again to start from an
    // unchanged state. Without this HasChanged would be true before the write under test.
    accessor.Close();
    ASSERT_TRUE(accessor.Open(false, false));
    EXPECT_FALSE(accessor.HasChanged()) << "opening counted as a change";
    c.write(accessor);
    EXPECT_EQ(accessor.HasChanged(), c.changes);
    // Copies share the answer; opening again starts afresh.
    EXPECT_EQ(DBAccessor(accessor).HasChanged(), c.changes);
    accessor.Close();
    ASSERT_TRUE(accessor.Open(false, false));
    EXPECT_FALSE(accessor.HasChanged());
  }
}

}  // namespace
