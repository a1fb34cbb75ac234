// The ZIP reader against archives that the engine's code did not make: the
// engine's layout built record by record in Python, archives from Python's
// zipfile and from Info-ZIP's zip, and broken, lying and hostile archives.
#include "vfframework/vffilesystem/zipreader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "misc/logging.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vffilesystem/nativefile.h"

namespace fs = std::filesystem;
using TestSupport::ReadFileBytes;
using TestSupport::ShellQuote;
using TestSupport::LogCapture;
using TestSupport::TempDir;

namespace {


// Compares what the ZIP reader lists, opens and unzips with answers made outside it. A Python
// script writes the archives; for the engine-layout ones it also leaves manifests and content
// files, which the fixture class turns into lists of expected entries in archive order. The tests
// reach entries by index, by name, through the directory tree and by extraction, while a log
// capture shows which lines were written. The damage tests take one of these archives into memory
// and cut it or change one byte, and the third-party tests compare with the folder tree that was
// packed.
void RunScript(const std::string& arguments) {
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/make_zip_fixtures.py") + " " +
                              arguments;
  ASSERT_EQ(TestSupport::RunCommand(command), 0) << command;
}

VF::FileHandle OpenNative(const fs::path& path) {
  return VF::FileHandle(new VF::NativeFile(path, VF::IFile::FILE_READ), path);
}

// The archive comes from memory, so no file need exist at the given path.
VF::FileHandle OpenBytes(const std::string& bytes, const fs::path& path) {
  return VF::FileHandle(new VF::MemoryFile(bytes.data(), bytes.size()), path);
}

// A handle without a stream gives a marker instead of an empty string, so a refused entry cannot
// pass for an empty one where contents are compared.
std::string Content(const VF::FileHandle& file) {
  if (file.GetFile() == nullptr) return "<no stream>";
  return file.ReadAll();
}

// The bytes pass through unchanged: "caf\xE9.txt" stays eight bytes, with the accented letter as
// the single byte E9 and not the two that UTF-8 would use.
std::string Latin1(const char* text) { return text; }

// One file entry of a fixture: its Latin-1 name and what it must decode to.
struct Expected {
  std::string name;
  std::string content;
};

// The engine-layout fixtures, made once for the whole program.
class EngineFixtures : public ::testing::Test {
 protected:
  // googletest calls this before the first test of a suite. ZipReaderDamage inherits it, so that
  // suite makes its own set of fixtures in a new folder after the other suite has deleted its set.
  static void SetUpTestSuite() {
    s_dir = new TempDir();
    RunScript("engine " + ShellQuote(s_dir->Path().string()));
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }

  static fs::path Archive(const std::string& name) { return s_dir->Path() / (name + ".zip"); }

  // Each manifest line holds an index and the entry's name in hex; the expected bytes lie in the
  // folder name.d, in the file index.bin. The list keeps the order of the lines, and tests use its
  // positions as the reader's entry indexes. A manifest that cannot be opened yields no lines and
  // so an empty list.
  static std::vector<Expected> Manifest(const std::string& name) {
    std::vector<Expected> entries;
    std::ifstream in(s_dir->Path() / (name + ".manifest"));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string index, hex;
      fields >> index >> hex;
      std::string entryName;
      // Takes the digits in pairs: "612f" gives the bytes 61 and 2F, the name "a/". Hex lets a
      // name with spaces or Latin-1 letters stay one word for the stream extraction above.
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        entryName.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      }
      entries.push_back({entryName, ReadFileBytes(s_dir->Path() / (name + ".d") / (index + ".bin"))});
    }
    return entries;
  }

  // Searches from the back, so of two equal names the later one is found, as the reader does by
  // name. The condition tests i before lowering it: a list of three visits 2, 1, 0, and an empty
  // list goes straight to -1 without wrapping the unsigned counter.
  static int IndexOf(const std::vector<Expected>& entries, const std::string& name) {
    for (std::size_t i = entries.size(); i-- > 0;) {
      if (entries[i].name == name) return static_cast<int>(i);
    }
    return -1;
  }

  // Static because googletest makes a new fixture object for each test, while the folder has to
  // outlast them all.
  static TempDir* s_dir;
};

TempDir* EngineFixtures::s_dir = nullptr;

using ZipReaderEngineLayout = EngineFixtures;

TEST_F(ZipReaderEngineLayout, EveryEntryOpensByIndexWithItsBytes) {
  // The capture is set up before the reader, so lines logged while the archive's directory is
  // being read are caught as well.
  LogCapture log;
  const auto expected = Manifest("mixed");
  VF::ZipReader reader(OpenNative(Archive("mixed")), "TestKey");
  ASSERT_TRUE(reader.IsValid());
  // Both lists hold files only; folder entries go into the directory tree and take no index. The
  // loop below needs equal counts, as it uses one index for both lists.
  ASSERT_EQ(reader.GetEntryCount(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(reader.GetEntry(i).filename, expected[i].name);
    const VF::FileHandle file = reader.OpenFileById(static_cast<int>(i));
    ASSERT_TRUE(file.Valid());
    EXPECT_EQ(file.Tell(), 0u);
    EXPECT_EQ(file.GetPath(), fs::path(expected[i].name));
    EXPECT_EQ(Content(file), expected[i].content);
  }
  EXPECT_EQ(log.Text(), "");
}

// Archives written before the writer told each entry's true version
// declared 6.2 to extract in every record, as these fixtures do; they open
// and unzip all the same.
TEST_F(ZipReaderEngineLayout,
       ArchiveDeclaringVersion62AsOldExportsDidStillReads) {
  const std::string bytes = ReadFileBytes(Archive("big"));
  // Reads a 16-bit little-endian field: the bytes 3E 00 give 62. Going through unsigned char keeps
  // a byte of 80 or more from widening to a negative number.
  const auto version = [&bytes](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1]))
               << 8;
  };
  ASSERT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));
  EXPECT_EQ(version(4), 62u);
  const std::size_t central = bytes.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(central, std::string::npos);
  // A local header has the version needed to extract at offset 4. A central record starts with the
  // version that made it at 4, so the version needed moves to 6; both are checked here.
  EXPECT_EQ(version(central + 4), 62u);
  EXPECT_EQ(version(central + 6), 62u);

  const auto expected = Manifest("big");
  LogCapture log;
  VF::ZipReader reader(OpenNative(Archive("big")), "TestKey");
  ASSERT_TRUE(reader.IsValid());
  for (const Expected &entry : expected)
    EXPECT_EQ(Content(reader.OpenFile(entry.name)), entry.content)
        << entry.name;
  TempDir out;
  reader.UnzipTo(out.Path());
  for (const Expected &entry : expected)
    EXPECT_EQ(ReadFileBytes(out / entry.name), entry.content) << entry.name;
  EXPECT_EQ(log.Count("E: "), 2u)
      << log.Text(); // the LZ4 entry's way through memory
}

TEST_F(ZipReaderEngineLayout, NamesFindTheirEntriesAndTheLaterOfTwoEqualNames) {
  LogCapture log;
  const auto expected = Manifest("mixed");
  VF::ZipReader reader(OpenNative(Archive("mixed")), "TestKey");
  std::map<std::string, std::string> byName;
  for (const Expected& entry : expected) byName[entry.name] = entry.content;  // the later one wins
  for (const auto& [name, content] : byName) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(reader.FileExists(name));
    EXPECT_EQ(Content(reader.OpenFile(name)), content);
    EXPECT_EQ(Content(reader.OpenFile(name.c_str())), content);
  }
  EXPECT_EQ(Content(reader.OpenFile("dup.txt")), "second version");
  // Entry 10 is the earlier of the two files called dup.txt. Its name now leads to the later one,
  // but the index still reaches it, so equal names must not drop entries from the list.
  const int first = 10;
  ASSERT_EQ(reader.GetEntry(first).filename, "dup.txt");
  EXPECT_EQ(Content(reader.OpenFileById(first)), "first");
  EXPECT_EQ(log.Text(), "");
}

TEST_F(ZipReaderEngineLayout, DirectoryEntriesBuildTheTree) {
  LogCapture log;
  VF::ZipReader reader(OpenNative(Archive("mixed")), "TestKey");
  EXPECT_FALSE(reader.FileExists("a"));
  EXPECT_TRUE(reader.DirExists("a"));
  EXPECT_TRUE(reader.DirExists("a/"));
  EXPECT_TRUE(reader.DirExists("a/b"));
  EXPECT_TRUE(reader.DirExists(""));
  EXPECT_TRUE(reader.DirExists("sdir"));  // a scrambled directory entry
  EXPECT_FALSE(reader.DirExists("a/b.txt"));
  EXPECT_FALSE(reader.DirExists("nothere"));
  // These are pointers, so equality means that both spellings lead to the same root node and not
  // to two alike.
  EXPECT_EQ(reader.GetDirectory(""), reader.GetDirectory("."));
  ASSERT_NE(reader.GetDirectory("a"), nullptr);
  EXPECT_EQ(reader.GetDirectory("a")->m_files.count("b.txt"), 1u);
  EXPECT_EQ(reader.GetDirectory("a")->m_subdirectories.count("b"), 1u);
  EXPECT_EQ(Content(reader.OpenFile("a/b.txt")), "hello from a/b.txt\n");
  EXPECT_EQ(Content(reader.OpenFile("sdir/x.txt")), "inside a scrambled folder");

  // A missing entry is no error: an empty handle and nothing logged.
  EXPECT_FALSE(reader.FileExists("a/none.txt"));
  EXPECT_EQ(reader.OpenFile("a/none.txt").GetFile(), nullptr);
  EXPECT_EQ(reader.OpenFile("x/y/z").GetFile(), nullptr);
  EXPECT_EQ(log.Text(), "");
}

TEST_F(ZipReaderEngineLayout, LatinOneNameStoredAsCodePage437IsFoundByItsLatinOneSpelling) {
  VF::ZipReader reader(OpenNative(Archive("mixed")), "TestKey");
  // E9 is the Latin-1 byte for this letter, while code page 437 writes it as 82. A name stored in
  // that code page has to be converted when the archive is read, and the tree's key below must
  // carry the converted spelling too.
  const std::string name = Latin1("caf\xE9.txt");
  EXPECT_TRUE(reader.FileExists(name));
  EXPECT_EQ(Content(reader.OpenFile(name)), "a name with a Latin-1 letter");
  ASSERT_NE(reader.GetDirectory(""), nullptr);
  EXPECT_EQ(reader.GetDirectory("")->m_files.count(name), 1u);
}

TEST_F(ZipReaderEngineLayout, ScrambledNameEndingInSlashWhenScrambledIsStillAFile) {
  const auto expected = Manifest("mixed");
  const Expected& entry = expected.back();
  // rfind with a start of 0 can match only at the beginning, so this is a starts-with test. It
  // makes sure that the manifest's last entry is still the one this test is about.
  ASSERT_EQ(entry.name.rfind("slash_", 0), 0u);
  VF::ZipReader reader(OpenNative(Archive("mixed")), "TestKey");
  // Whether a name stands for a folder has to be judged after unscrambling. Judged by the
  // scrambled bytes, this entry would enter the tree as a folder and its content could not be
  // opened.
  EXPECT_TRUE(reader.FileExists(entry.name));
  EXPECT_FALSE(reader.DirExists(entry.name));
  EXPECT_EQ(Content(reader.OpenFile(entry.name)), "scrambled name ends in a slash");
}

TEST_F(ZipReaderEngineLayout, WrongKeyFailsEveryScrambledEntryWithALogLine) {
  const auto expected = Manifest("mixed");
  LogCapture log;
  VF::ZipReader reader(OpenNative(Archive("mixed")), "WrongKey");
  // The scrambled folder's name no longer ends in "/": it reads as a file,
  // ahead of every real file.
  ASSERT_EQ(reader.GetEntryCount(), expected.size() + 1);
  // Plain entries are untouched by the key.
  EXPECT_EQ(Content(reader.OpenFile("a/b.txt")), "hello from a/b.txt\n");

  // Stored data comes out as some bytes whatever the key, so only the CRC shows that they are
  // wrong. Compressed data unscrambled with the wrong key already stops the decoder, hence the
  // other message.
  const struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"scr_stored.bin", "fails its CRC check"},
      {"scr_deflate.bin", "Error decompressing"},
      {"scr_lz4.bin", "Error decompressing"},
      {"sdir/x.txt", "fails its CRC check"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The misread folder takes index 0 and pushes the files up by one: manifest position 3 is
    // reader index 4. A name missing from the manifest gives -1 + 1 = 0, which the next line
    // rejects. Indexes are used because the wrong key garbles the scrambled names as well.
    const int index = IndexOf(expected, c.name) + 1;
    ASSERT_GE(index, 1);
    log.Clear();
    EXPECT_EQ(reader.OpenFileById(index).GetFile(), nullptr);
    EXPECT_TRUE(log.Has(c.message)) << log.Text();
    EXPECT_TRUE(log.Has("File:vfframework\\vffilesystem\\vfzipreader\nline:")) << log.Text();
  }
}

TEST_F(ZipReaderEngineLayout, EmptyEntriesOfEveryMethodOpenAsEmptyStreams) {
  LogCapture log;
  VF::ZipReader reader(OpenNative(Archive("mixed")), "TestKey");
  for (const char* name : {"empty_lz4.bin", "empty_deflate.bin", "empty_stored.bin"}) {
    SCOPED_TRACE(name);
    const VF::FileHandle file = reader.OpenFile(name);
    // An entry without data must still differ from a refused one: the handle is valid and its size
    // is 0.
    ASSERT_TRUE(file.Valid());
    EXPECT_EQ(file.GetSize(), 0u);
  }
  EXPECT_EQ(log.Text(), "");
}

TEST_F(ZipReaderEngineLayout, IdOutsideTheEntryListIsRefused) {
  LogCapture log;
  VF::ZipReader reader(OpenNative(Archive("mixed")), "TestKey");
  // Valid IDs run from 0 to count - 1, so -1 and count are the nearest values outside on either
  // side.
  const int count = static_cast<int>(reader.GetEntryCount());
  EXPECT_EQ(reader.OpenFileById(-1).GetFile(), nullptr);
  EXPECT_TRUE(log.Has("has no ID -1 to open.")) << log.Text();
  EXPECT_EQ(reader.OpenFileById(count).GetFile(), nullptr);
  EXPECT_TRUE(log.Has("has no ID " + std::to_string(count) + " to open.")) << log.Text();
}

TEST_F(ZipReaderEngineLayout, WholeArchiveEdgeCases) {
  // None of these archives counts as valid, yet the last three still list one entry, so validity
  // and entry count are expected separately. The first two fail without a log line. In
  // many_records the declared 1000000 is held against what the central directory has room for, so
  // the count in the file is not taken at its word.
  const struct {
    const char* fixture;
    bool valid;
    const char* message;  // null: nothing may be logged
    std::size_t entries;
  } cases[] = {
      {"empty0", false, nullptr, 0},
      {"no_entries", false, nullptr, 0},
      {"comment", false, "missing end of central directory sign.", 0},
      {"trailing", false, "missing end of central directory sign.", 0},
      {"many_records", false, "declares 1000000 central records; its central directory holds at most 1.", 1},
      {"bad_offset", false, "missing local header.", 1},
      {"long_name", false, "has a header with filename of length 1024; names hold at most 1023 bytes.", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    LogCapture log;
    VF::ZipReader reader(OpenNative(Archive(c.fixture)), "TestKey");
    EXPECT_EQ(reader.IsValid(), c.valid);
    EXPECT_EQ(reader.GetEntryCount(), c.entries);
    if (c.message == nullptr) {
      EXPECT_EQ(log.Text(), "");
    } else {
      EXPECT_TRUE(log.Has(std::string("E: ") + "Zip file " + Archive(c.fixture).string())) << log.Text();
      EXPECT_TRUE(log.Has(c.message)) << log.Text();
    }
    // What could be read stays readable.
    const auto expected = Manifest(c.fixture);
    // The shorter list sets the bound: the manifest may name an entry that the reader refused, and
    // where no end record was found the reader lists none and the loop does nothing.
    for (std::size_t i = 0; i < std::min(expected.size(), reader.GetEntryCount()); ++i) {
      EXPECT_EQ(Content(reader.OpenFile(expected[i].name)), expected[i].content);
    }
  }
}

// A file whose folder has no entry of its own still has its place in the
// tree and in the extracted folder.
TEST_F(ZipReaderEngineLayout,
       FileWithoutItsDirectoryEntryIsFoundAndUnzippedInItsFolder) {
  LogCapture log;
  VF::ZipReader reader(OpenNative(Archive("no_dir_entry")), "TestKey");
  EXPECT_TRUE(reader.IsValid());
  EXPECT_TRUE(reader.FileExists("x/y.bin"));
  EXPECT_TRUE(reader.DirExists("x"));
  EXPECT_EQ(Content(reader.OpenFile("x/y.bin")), "no folder entry for me");
  EXPECT_EQ(Content(reader.OpenFileById(0)), "no folder entry for me");
  EXPECT_EQ(Content(reader.OpenFile("top.txt")), "top level");
  TempDir out;
  reader.UnzipTo(out.Path());
  EXPECT_EQ(ReadFileBytes(out / "x" / "y.bin"), "no folder entry for me");
  EXPECT_EQ(ReadFileBytes(out / "top.txt"), "top level");
  EXPECT_EQ(log.Text(), "");
}

TEST_F(ZipReaderEngineLayout, LyingEntriesFailWithAClearLineAndNoHugeAllocation) {
  // Sizes are wrong in both directions: short_lz4 declares 10 bytes more than it yields,
  // long_deflate fewer than it yields, and stored_mismatch one more than it holds. The two giant
  // figures, 2^48 - 1 and 2^35 - 16, are turned down by comparing the declared size with a limit,
  // as their messages show, so no buffer of that size is needed to find the lie.
  const struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"crc_stored.bin", "fails its CRC check"},
      {"crc_deflate.bin", "fails its CRC check"},
      {"crc_lz4.bin", "fails its CRC check"},
      {"trunc_deflate.bin", "decodes to"},
      {"huge_deflate.bin", "declares 281474976710655 bytes, more than its "},
      {"beyond_stored.bin", "past the archive's end"},
      {"huge_lz4.bin", "declares 34359738352 bytes, more than its "},
      {"short_lz4.bin", "decodes to 6000 bytes instead of the 6010 it declares."},
      {"stored_mismatch.bin", "declares 6001 bytes but holds 6000."},
      {"long_deflate.bin", "decodes to more than the 5990 bytes it declares."},
      {"method9.bin", "file has unsupported compression method. method9.bin"},
  };
  VF::ZipReader reader(OpenNative(Archive("corrupt")), "TestKey");
  // The archive as a whole is still valid. Faults in an entry's data show only when that entry is
  // opened, and they must not keep the good entry at the end from being read.
  ASSERT_TRUE(reader.IsValid());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    ASSERT_TRUE(reader.FileExists(c.name));
    EXPECT_EQ(reader.OpenFile(c.name).GetFile(), nullptr);
    EXPECT_TRUE(log.Has(c.message)) << log.Text();
  }
  EXPECT_EQ(Content(reader.OpenFile("good.txt")), "the one good entry");
}

TEST_F(ZipReaderEngineLayout, UnzipToLeavesNoFileForALyingEntry) {
  TempDir out;
  LogCapture log;
  VF::ZipReader reader(OpenNative(Archive("corrupt")), "TestKey");
  reader.UnzipTo(out.Path());
  std::vector<std::string> written;
  for (const auto& item : fs::recursive_directory_iterator(out.Path())) {
    written.push_back(item.path().filename().string());
  }
  // The walk also yields folders, so this exact comparison rules out stray folders as well as
  // partial files.
  EXPECT_EQ(written, std::vector<std::string>{"good.txt"}) << log.Text();
  EXPECT_EQ(ReadFileBytes(out / "good.txt"), "the one good entry");
  EXPECT_TRUE(log.Has("File crc_stored.bin could not be unzipped; nothing is left in its place.")) << log.Text();
  EXPECT_TRUE(log.Has("past the archive's end")) << log.Text();
}

TEST_F(ZipReaderEngineLayout, UnzipToWritesEveryEntryByteForByte) {
  const auto expected = Manifest("big");
  TempDir out;
  const fs::path target = out / "nested" / "target";  // missing parents are made
  LogCapture log;
  VF::ZipReader reader(OpenNative(Archive("big")), "TestKey");
  std::vector<float> progress;
  reader.UnzipTo(target, [&](float value) { progress.push_back(value); });

  for (const Expected& entry : expected) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(ReadFileBytes(target / entry.name), entry.content);
  }
  EXPECT_TRUE(fs::is_directory(target / "big" / "empty"));
  // LZ4 reaches the disk through memory, after its two lines.
  EXPECT_TRUE(log.Has("E: LZ4 Compression not supported for reads directly to disk\n")) << log.Text();
  EXPECT_TRUE(log.Has("E: File lz4.bin failed to unzip. Trying with intermediate.\n")) << log.Text();
  EXPECT_EQ(log.Count("Trying with intermediate"), 1u) << log.Text();
  // Two error lines in all, both for the LZ4 entry, mean that the stored and deflated entries were
  // written straight to disk without complaint.
  EXPECT_EQ(log.Count("E: "), 2u) << log.Text();

  ASSERT_GE(progress.size(), 7u);  // 1 + 3 + 3 parts
  // Each report must be greater than the one before. The last one stays between 0.9 and 1 for this
  // archive, so a caller cannot wait for exactly 1.0 as the sign that unzipping is done.
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i], progress[i - 1]);
  EXPECT_GT(progress.front(), 0.0f);
  EXPECT_LT(progress.back(), 1.0f);
  EXPECT_GT(progress.back(), 0.9f);
}

TEST_F(ZipReaderEngineLayout, UnzipToStopsWhenCancelledAndLeavesNoPartialFile) {
  TempDir out;
  LogCapture log;
  VF::ZipReader reader(OpenNative(Archive("big")), "TestKey");
  std::atomic<bool> cancel{false};
  int calls = 0;
  // The first call follows plain.txt's only part, the second the first part
  // of big/deflate.bin.
  reader.UnzipTo(out.Path(), [&](float) { cancel = ++calls == 2; }, &cancel);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(ReadFileBytes(out / "plain.txt"), "a small stored file\n");
  EXPECT_FALSE(fs::exists(out / "big" / "deflate.bin"));
  EXPECT_FALSE(fs::exists(out / "big" / "lz4.bin"));
  EXPECT_FALSE(fs::exists(out / "big" / "stored.bin"));
  EXPECT_FALSE(fs::exists(out / "big" / "empty"));
  // A cancelled entry must not be treated as a failed one, or the reader would start it again by
  // way of memory.
  EXPECT_FALSE(log.Has("Trying with intermediate")) << log.Text();
}

TEST_F(ZipReaderEngineLayout, InflatedPartThatFillsTheBufferExactlyStreamsWithoutFallback) {
  const auto expected = Manifest("exact_mib");
  TempDir out;
  LogCapture log;
  VF::ZipReader reader(OpenNative(Archive("exact_mib")), "");
  reader.UnzipTo(out.Path());
  // When the output buffer is full to the last byte, an inflater may report the end of the stream
  // only on the next call. A reader that took this for a failure would give itself away here by
  // the fallback line.
  EXPECT_FALSE(log.Has("Trying with intermediate")) << log.Text();
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(ReadFileBytes(out / "exact.bin"), expected[0].content);
}

TEST_F(ZipReaderEngineLayout, UnzipToNeverWritesOutsideItsFolder) {
  TempDir scratch;
  const fs::path parent = scratch / "parent";
  // The target lies two levels below the scratch folder, so a name that climbs one or two levels
  // still lands where the walk below can see it.
  const fs::path target = parent / "target";
  fs::create_directories(target);
  const fs::path absolute = "/voxmira_zipreader_escape_test.txt";
  // If the file were there already, its presence after the unzip would say nothing about the
  // reader.
  ASSERT_FALSE(fs::exists(absolute));

  LogCapture log;
  VF::ZipReader reader(OpenNative(Archive("traversal")), "TestKey");
  reader.UnzipTo(target);

  EXPECT_EQ(ReadFileBytes(target / "ok.txt"), "ok");
  EXPECT_EQ(ReadFileBytes(target / "a" / "fine.txt"), "fine");
  std::set<fs::path> everything;
  for (const auto& item : fs::recursive_directory_iterator(scratch.Path())) {
    everything.insert(item.path().lexically_relative(scratch.Path()));
  }
  const std::set<fs::path> allowed = {"parent", "parent/target", "parent/target/ok.txt", "parent/target/a",
                                      "parent/target/a/fine.txt"};
  EXPECT_EQ(everything, allowed);
  EXPECT_FALSE(fs::exists(absolute));
  // Backslashes count as separators here: back\..\..\slash.txt goes down one folder and up two,
  // which ends one level above the target.
  for (const char* name : {"../", "a/../", "C:/", "back\\..\\..\\slash.txt"}) {
    EXPECT_TRUE(log.Has(std::string("E: Zip entry ") + name + " would be written outside")) << name << log.Text();
  }
}

TEST_F(ZipReaderEngineLayout, ThreadsOpeningEntriesAtOnceAllGetTheirBytes) {
  const auto expected = Manifest("mixed");
  // Six threads share this one reader and its archive handle. If a seek and the read that follows
  // it were not kept together, another thread could move the position in between and the contents
  // would come out wrong.
  VF::ZipReader reader(OpenNative(Archive("mixed")), "TestKey");
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (std::size_t i = 0; i < expected.size(); ++i) {
          // Each thread starts at its own number and wraps round: thread 3 begins with entry 3 and
          // ends a round with entry 2. This way the threads tend to be at different places in the
          // archive at the same moment.
          const std::size_t index = (i + static_cast<std::size_t>(t)) % expected.size();
          if (Content(reader.OpenFileById(static_cast<int>(index))) != expected[index].content) ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Cut and corrupted archives: the reader may refuse anything, but what it
// returns must be the bytes of some entry, and nothing may leave the folder.
class ZipReaderDamage : public EngineFixtures {
 protected:
  void SetUp() override {
    m_bytes = ReadFileBytes(Archive("fuzz"));
    for (const Expected& entry : Manifest("fuzz")) m_contents.insert(entry.content);
    // A set merges equal contents, so 5 also proves that the entries can be told apart. The check
    // has to come before the empty string is added.
    ASSERT_EQ(m_contents.size(), 5u);
    // A damaged folder entry may read as an empty file: it holds no data.
    m_contents.insert("");
  }

  // Checks whatever the reader gives for an archive of these bytes.
  void CheckArchive(const std::string& bytes, const fs::path& scratch, bool extract) {
    // Validity is not asked for, since a damaged archive may still list entries. Whatever opens
    // must be the whole content of some entry; which one is left open, because damage can drop
    // records and shift the indexes.
    VF::ZipReader reader(OpenBytes(bytes, "damaged.zip"), "TestKey");
    for (std::size_t i = 0; i < reader.GetEntryCount(); ++i) {
      const VF::FileHandle file = reader.OpenFileById(static_cast<int>(i));
      if (file.GetFile() != nullptr) {
        EXPECT_EQ(m_contents.count(Content(file)), 1u) << "entry " << i;
      }
    }
    // The answers are ignored, as damage may change either of them; the lookups only have to come
    // back without a crash.
    reader.FileExists("d/s.txt");
    reader.DirExists("d");
    if (!extract) return;
    const fs::path target = scratch / "out";
    reader.UnzipTo(target);
    // The walk starts at the scratch folder and not at the target, so a file that a damaged name
    // placed beside "out" is seen. The first component of each relative path must therefore be
    // "out".
    for (const auto& item : fs::recursive_directory_iterator(scratch)) {
      const fs::path relative = item.path().lexically_relative(scratch);
      EXPECT_EQ(relative.begin()->string(), "out");
      if (item.is_regular_file()) {
        EXPECT_EQ(m_contents.count(ReadFileBytes(item.path())), 1u) << relative;
      }
    }
    // The next call unzips into the same folder, and files left from this round would be checked
    // as if they were its own. If nothing was written, remove_all simply finds nothing to delete.
    fs::remove_all(target);
  }

  // Up to 1000 evenly spaced positions in the archive.
  std::vector<std::size_t> Positions() const {
    std::vector<std::size_t> positions;
    const std::size_t count = std::min<std::size_t>(1000, m_bytes.size());
    // Multiplying before dividing spreads the positions over the whole archive: for 2500 bytes
    // they are 0, 2, 5, 7 and so on up to 2497. With fewer than 1000 bytes each position is used
    // once, and with none the loop does not run, so there is no division by zero.
    for (std::size_t i = 0; i < count; ++i) positions.push_back(i * m_bytes.size() / count);
    return positions;
  }

  std::string m_bytes;
  std::set<std::string> m_contents;
};

TEST_F(ZipReaderDamage, CutArchivesNeverCrashOrGiveWrongBytes) {
  LogCapture log;
  TempDir scratch;
  for (std::size_t cut : Positions()) {
    SCOPED_TRACE(cut);
    // A position serves as the length that is kept, from 0, an empty archive, to less than the
    // full size. Opening is tried at each length, unzipping only at those divisible by ten.
    CheckArchive(m_bytes.substr(0, cut), scratch.Path(), cut % 10 == 0);
    // Nothing here looks at the messages, so they are dropped each round instead of piling up.
    log.Clear();
  }
}

TEST_F(ZipReaderDamage, CorruptedBytesNeverCrashOrGiveWrongBytes) {
  LogCapture log;
  TempDir scratch;
  for (std::size_t position : Positions()) {
    // The masks flip all bits, the lowest bit or the highest bit: 50 becomes AF, 51 or D0. Small
    // changes matter because they can leave a length or an offset almost right. Only the first
    // mask also runs the extraction.
    for (unsigned char mask : {0xFFu, 0x01u, 0x80u}) {
      SCOPED_TRACE(std::to_string(position) + " ^ " + std::to_string(mask));
      std::string bytes = m_bytes;
      bytes[position] = static_cast<char>(static_cast<unsigned char>(bytes[position]) ^ mask);
      CheckArchive(bytes, scratch.Path(), mask == 0xFF);
      log.Clear();
    }
  }
}

// Archives from other tools, compared with the folder tree they were made
// from. Without folder entries an empty folder cannot come back; every
// other one must, made for the files it holds.
struct ThirdPartyCase {
  const char* arguments;
  // Goes into the command line unquoted, after the folder, so "stored stream" reaches the script
  // as two arguments.
  const char* label;
  bool folderEntries = true;
};

// googletest finds this function by its name and the argument's type and uses it to show the
// parameter; without it the struct would be printed as raw bytes.
void PrintTo(const ThirdPartyCase& c, std::ostream* out) { *out << c.arguments << " " << c.label; }

class ZipReaderThirdParty : public ::testing::TestWithParam<ThirdPartyCase> {};

// Every file and folder below `tree`, as archive names; with
// `holdingOnly`, only the folders that hold a file somewhere below.
void ListTree(const fs::path &tree, std::vector<std::string> &files,
              std::vector<std::string> &folders, bool holdingOnly = false) {
  for (const auto& item : fs::recursive_directory_iterator(tree)) {
    const std::string name = item.path().lexically_relative(tree).string();
    // With holdingOnly a folder is kept only if something other than a folder lies below it at any
    // depth; the {} is the end of that inner walk. For a/b/c.txt and an empty a/e, the folders a
    // and a/b are listed and a/e is left out.
    if (!item.is_directory()) {
      files.push_back(name);
    } else if (!holdingOnly ||
               std::any_of(fs::recursive_directory_iterator(item.path()), {},
                           [](const fs::directory_entry &inner) {
                             return !inner.is_directory();
                           })) {
      folders.push_back(name);
    }
  }
}

TEST_P(ZipReaderThirdParty, EveryFileOpensWithItsBytesAndUnzipsToTheSameTree) {
  TempDir dir;
  RunScript(std::string(GetParam().arguments) + " " + ShellQuote(dir.Path().string()) + " " + GetParam().label);
  const fs::path tree = dir / "tree";
  std::vector<std::string> files, folders;
  ListTree(tree, files, folders, !GetParam().folderEntries);
  // Lower bounds keep the loops and comparisons below from passing on an empty tree.
  ASSERT_GE(files.size(), 5u);
  ASSERT_GE(folders.size(), 3u);

  LogCapture log;
  VF::ZipReader reader(OpenNative(dir / "archive.zip"));
  EXPECT_TRUE(reader.IsValid());
  EXPECT_EQ(reader.GetEntryCount(), files.size());
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(reader.FileExists(name));
    EXPECT_EQ(Content(reader.OpenFile(name)), ReadFileBytes(tree / name));
  }
  for (const std::string& name : folders) EXPECT_TRUE(reader.DirExists(name)) << name;
  EXPECT_EQ(log.Text(), "");

  const fs::path out = dir / "out";
  reader.UnzipTo(out);
  EXPECT_EQ(log.Text(), "");
  std::vector<std::string> outFiles, outFolders;
  // Here the full list is taken, empty folders included, so a folder that the reader made without
  // need would show up as a difference.
  ListTree(out, outFiles, outFolders);
  // Directory walks come in no fixed order, so all four lists are sorted before they are compared.
  std::sort(files.begin(), files.end());
  std::sort(outFiles.begin(), outFiles.end());
  std::sort(folders.begin(), folders.end());
  std::sort(outFolders.begin(), outFolders.end());
  EXPECT_EQ(outFiles, files);
  EXPECT_EQ(outFolders, folders);
  for (const std::string& name : files) EXPECT_EQ(ReadFileBytes(out / name), ReadFileBytes(tree / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ZipReaderThirdParty,
    ::testing::Values(ThirdPartyCase{"pyzip", "stored"},
                      ThirdPartyCase{"pyzip", "deflated"},
                      ThirdPartyCase{"pyzip", "stored stream"},
                      ThirdPartyCase{"pyzip", "deflated stream"},
                      ThirdPartyCase{"pyzip", "stored nodirs", false},
                      ThirdPartyCase{"pyzip", "deflated nodirs", false},
                      ThirdPartyCase{"infozip", "r"},
                      ThirdPartyCase{"infozip", "0"},
                      ThirdPartyCase{"infozip", "D", false}),
    [](const ::testing::TestParamInfo<ThirdPartyCase> &info) {
      // Test names may hold only letters, digits and underscores, and must differ within the
      // suite. "pyzip" with "stored stream" thus becomes pyzip_stored_stream, and the two bare
      // Info-ZIP options get readable names below.
      std::string name = std::string(info.param.arguments) + "_" + info.param.label;
      for (char& c : name) {
        if (c == ' ')
          c = '_';
      }
      // The returns spell out std::string because a lambda without a declared return type needs
      // the same type from each of them.
      if (name == "infozip_0")
        return std::string("infozip_stored");
      if (name == "infozip_D")
        return std::string("infozip_nodirs");
      return name;
    });

// Without any folder entry to hang them on, names that leave the folder
// are still refused, each with its line, and the nested ones that stay
// inside are written with the folders they need.
TEST(ZipReaderWithoutFolderEntries,
     NamesThatLeaveTheFolderAreRefusedAndNestedOnesUnzipped) {
  TempDir scratch;
  const fs::path archive = scratch / "escapes.zip";
  RunScript("pyzip-escapes " + ShellQuote(archive.string()));
  const fs::path target = scratch / "parent" / "target";
  fs::create_directories(target);
  const fs::path absolute = "/voxmira_zipreader_nodirs_escape.txt";
  ASSERT_FALSE(fs::exists(absolute));

  LogCapture log;
  VF::ZipReader reader(OpenNative(archive));
  EXPECT_TRUE(reader.IsValid());
  // Three names are written and eight refused, as listed below, which makes 11: a name that leaves
  // the folder still counts as an entry and does not make the archive invalid.
  EXPECT_EQ(reader.GetEntryCount(), 11u);
  reader.UnzipTo(target);

  EXPECT_EQ(ReadFileBytes(target / "nest" / "ed" / "inside.txt"), "nested");
  EXPECT_EQ(ReadFileBytes(target / "win" / "nest" / "inside.txt"),
            "nested with backslashes");
  EXPECT_EQ(ReadFileBytes(target / "top_inside.txt"), "top");
  std::set<fs::path> everything;
  for (const auto &item : fs::recursive_directory_iterator(scratch.Path())) {
    everything.insert(item.path().lexically_relative(scratch.Path()));
  }
  const std::set<fs::path> allowed = {"escapes.zip",
                                      "parent",
                                      "parent/target",
                                      "parent/target/nest",
                                      "parent/target/nest/ed",
                                      "parent/target/nest/ed/inside.txt",
                                      "parent/target/win",
                                      "parent/target/win/nest",
                                      "parent/target/win/nest/inside.txt",
                                      "parent/target/top_inside.txt"};
  EXPECT_EQ(everything, allowed);
  EXPECT_FALSE(fs::exists(absolute));
  // Climbing and rooted names are refused as the tree is read, the rest
  // as they would be written.
  for (const char *name :
       {"../escape.txt", "a/../../twoup.txt", "deep/../../../three.txt",
        "/voxmira_zipreader_nodirs_escape.txt"}) {
    // No target is known while the tree is being read, so this message names none. These names
    // already fail by themselves: a/../../twoup.txt goes down one folder and up two, and the last
    // one starts at the root.
    EXPECT_TRUE(log.Has(std::string("E: Zip entry ") + name +
                        " would be written outside any folder"))
        << name << log.Text();
  }
  for (const char *name :
       {"C:/", "C:\\win.txt", "sub\\..\\..\\back.txt", "..\\up\\file.txt"}) {
    // Drive letters and backslashes get past the reading of the tree and are caught against the
    // real target, which the message therefore names.
    EXPECT_TRUE(log.Has(std::string("E: Zip entry ") + name +
                        " would be written outside " + target.string()))
        << name << log.Text();
  }
}

}  // namespace
