// The ZIP writer against scripts/zip_oracle.py, an independent reader of
// the container written from its record tables (struct, zlib, python3-lz4,
// and the keystream of tests/misc/scripts/scrambler_ref.py), which checks
// every field of every record and decodes every entry.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "misc/logging.h"
#include "misc/scrambler.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vffilesystem/nativefile.h"
#include "vfframework/vffilesystem/zipdeflate.h"
#include "vfframework/vffilesystem/zipreader.h"
#include "vfframework/vffilesystem/zipwriter.h"

// Expectations are written with designated initializers that leave the
// fields they do not need at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using TestSupport::TempDir;

namespace {

// One part of AddFileInParts as these tests expect it: 1048576 bytes. The sizes built from it put
// content exactly on, just below or just past a part boundary, so a different part size in the
// writer means revisiting them.
constexpr std::size_t k_mib = 1u << 20;
// Also the default key of Figures. A test that gives the writer another key, or none, must set
// Figures::key to match, or the oracle derives the wrong keystream for scrambled entries.
const char* const k_key = "archive key";

// --- Inputs and outputs -----------------------------------------------------

VF::FileHandle Output() { return VF::FileHandle(new VF::MemoryFileAppenable(), "archive.zip"); }

// The stream gets only a pointer and a length. Callers build the handle inside the AddFile call
// itself, where a temporary string made from a literal lasts until the full expression ends; a
// handle kept longer needs a named string beside it.
VF::FileHandle Input(const std::string& bytes) {
  return VF::FileHandle(new VF::MemoryFile(bytes.data(), bytes.size()), "input");
}

// Built from pointer and length, so the zero bytes that fill much of an archive do not cut the
// copy short.
std::string Bytes(const VF::FileHandle& file) { return std::string(file.GetPointerConst(), file.GetSize()); }

using TestSupport::CompressibleBytes;

// A stream that claims more bytes than it holds, as a file that shrank
// between GetSize and the reads would.
class LyingSizeStream final : public VF::MemoryStream {
 public:
  // The base class is constructed before m_bytes exists, so it starts with null and zero, and the
  // real pointer is set in the body. That pointer may lead into the string object itself when the
  // text is short, so the stream must stay where it was created; the tests allocate it with new
  // and hand it to a FileHandle.
  LyingSizeStream(std::string bytes, std::size_t claimed)
      : VF::MemoryStream(nullptr, 0), m_bytes(std::move(bytes)), m_claimed(claimed) {
    m_data = m_bytes.data();
    m_size = m_bytes.size();
  }
  // Only callers of GetSize see the claim. m_size keeps the held length, so the inherited Read
  // runs out at the real end.
  std::size_t GetSize() const override { return m_claimed; }
  std::size_t ReadCalls() const { return m_reads; }
  // Counts before reading, so a read that comes back short or empty counts too. The tests use this
  // to show that the writer stops after the first short read, or never starts reading.
  bool Read(char* buffer, std::size_t length, std::size_t* bytesRead) const override {
    ++m_reads;
    return VF::MemoryStream::Read(buffer, length, bytesRead);
  }

 private:
  // Owns the bytes that m_data points to for the life of the stream.
  std::string m_bytes;
  std::size_t m_claimed;
  mutable std::size_t m_reads = 0;
};

// --- The log ----------------------------------------------------------------

using TestSupport::LogCapture;

// --- The oracle -------------------------------------------------------------

struct Expected {
  std::string name;  // the stored bytes before scrambling (code page 437)
  // 0 is stored, 8 is deflate and 30 is LZ4. Stored is the default, so expectations for stored
  // files and for directories leave the field out.
  int method = 0;
  bool scrambled = false;
  bool dir = false;
  // The bytes before compression and scrambling, which is what the oracle must arrive at after
  // decoding the entry.
  std::string content;
  std::string storedFile;  // when set, the oracle saves the stored bytes there
};

// Whole-archive numbers for the oracle. An empty optional is left out of the manifest, so a test
// states only the figures it can work out by hand.
struct Figures {
  std::optional<std::uint64_t> size, cdOffset, cdSize;
  // Byte ranges, as begin and end offsets, that a cancelled entry left behind. End is the offset
  // where the next record starts.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> dead;
  std::string key = k_key;
};

// Lets names with bytes above 0x7F, and any content, travel in a JSON string. The loop variable is
// unsigned because a signed 0xE9 would be negative and index before the table; as it is, 0xE9
// gives digits[14] and digits[9], "e9".
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

// Writes the archive and a manifest into `dir` and runs the oracle on them;
// returns what it printed, after checking that it found no fault.
std::string Oracle(const TempDir& dir, const std::string& archive, const std::vector<Expected>& entries,
                   const Figures& figures = {}) {
  const auto archivePath = dir / "archive.zip";
  TestSupport::WriteFileBytes(archivePath, archive);
  ScrambleState state;
  // The oracle receives the derived state instead of the key, so it checks the keystream
  // independently but relies on the engine for the step from key to state. The state is sent even
  // when no entry is scrambled.
  ScrambleStateFromKey(state, figures.key.c_str());

  // Paths go into the JSON without escaping, so the temporary directory's path must hold no quote
  // or backslash.
  std::string json = "{\"archive\": \"" + archivePath.string() + "\", \"state\": [\"" + std::to_string(state.s0) +
                     "\", \"" + std::to_string(state.s1) + "\"]";
  if (figures.size) json += ", \"size\": " + std::to_string(*figures.size);
  if (figures.cdOffset) json += ", \"cd_offset\": " + std::to_string(*figures.cdOffset);
  if (figures.cdSize) json += ", \"cd_size\": " + std::to_string(*figures.cdSize);
  json += ", \"dead\": [";
  for (std::size_t i = 0; i < figures.dead.size(); ++i) {
    // The separator is written before each pair but the first, so {10, 20} and {30, 40} become
    // "[10, 20], [30, 40]" with no trailing comma, which JSON does not allow.
    json += (i ? ", [" : "[") + std::to_string(figures.dead[i].first) + ", " +
            std::to_string(figures.dead[i].second) + "]";
  }
  json += "], \"entries\": [";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Expected& e = entries[i];
    json += i ? ",\n" : "\n";
    json += "{\"name\": \"" + Hex(e.name) + "\", \"method\": " + std::to_string(e.method) +
            ", \"scrambled\": " + (e.scrambled ? "true" : "false") + ", \"dir\": " + (e.dir ? "true" : "false");
    // Content of up to 4096 bytes goes inline as at most 8192 hex digits; anything longer goes to
    // a file of its own. The entry index in the file name keeps two large entries of one archive
    // from overwriting each other.
    if (e.content.size() > 4096) {
      const auto contentPath = dir / ("content" + std::to_string(i));
      TestSupport::WriteFileBytes(contentPath, e.content);
      json += ", \"file\": \"" + contentPath.string() + "\"";
    } else {
      json += ", \"data\": \"" + Hex(e.content) + "\"";
    }
    if (!e.storedFile.empty()) json += ", \"stored_file\": \"" + e.storedFile + "\"";
    json += "}";
  }
  json += "]}\n";
  const auto manifestPath = dir / "manifest.json";
  TestSupport::WriteFileBytes(manifestPath, json);

  std::string output;
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/zip_oracle.py") + " " +
                              TestSupport::ShellQuote(manifestPath.string());
  const int status = TestSupport::RunCommand(command, &output);
  // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
  // void. The caller therefore continues after a mismatch, with the oracle's output in the failure
  // message.
  EXPECT_EQ(status, 0) << output;
  return output;
}

// Decodes one complete raw deflate stream whose plain size is known. A stream that holds more than
// `size` bytes runs out of room and does not reach Z_STREAM_END; one that holds less is cut to
// total_out, so the caller's comparison shows the difference.
std::string Inflate(const std::string& compressed, std::size_t size) {
  std::string out(size, '\0');
  z_stream stream{};
  // Negative window bits select raw deflate with a 32 KiB window, without the zlib header and
  // checksum, which is the form a ZIP entry holds.
  EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  // For size 0 there is no room at all, yet data() of an empty string is not null, which inflate
  // requires. An empty stream still ends properly, since it has nothing to write.
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_FINISH);
  EXPECT_EQ(result, Z_STREAM_END);
  EXPECT_EQ(stream.avail_in, 0u) << "bytes after the end of the deflate stream";
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

}  // namespace

// --- Layout: the sizes the container's tables add up to ----------------------

TEST(ZipWriter, WriterWithoutEntriesWritesOnlyThe98BytesOfEndRecords) {
  TempDir dir;
  VF::FileHandle out = Output();
  { VF::ZipWriter writer(out); }
  // No Finish call was made, so the destructor wrote these records: 56 bytes of ZIP64 end record,
  // 20 of locator and 22 of end record.
  EXPECT_EQ(out.GetSize(), 98u);
  Oracle(dir, Bytes(out), {}, {.size = 98, .cdOffset = 0, .cdSize = 0});
}

TEST(ZipWriter, OneStoredThreeByteFileWithOneLetterNameIs227Bytes) {
  TempDir dir;
  VF::FileHandle out = Output();
  {
    VF::ZipWriter writer(out);
    writer.AddFile("x", Input("abc"), 0);
  }
  const std::string archive = Bytes(out);
  // Local header 30 + name 1 + ZIP64 block 20 + data 3 = 54, where the central directory starts.
  // Its single record is 46 + 1 + 28 = 75, which ends at 129, and the 98 bytes of end records
  // bring the total to 227.
  ASSERT_EQ(archive.size(), 227u);
  // The ZIP64 end record at 129, its locator at 185 and the end record at
  // 205; the oracle checks the rest of every field.
  EXPECT_EQ(archive.substr(129, 4), std::string("PK\x06\x06", 4));
  EXPECT_EQ(archive.substr(185, 4), std::string("PK\x06\x07", 4));
  EXPECT_EQ(archive.substr(205, 4), std::string("PK\x05\x06", 4));
  Oracle(dir, archive, {{.name = "x", .content = "abc"}}, {.size = 227, .cdOffset = 54, .cdSize = 75});
}

TEST(ZipWriter, StoredATxtArchiveIs235BytesEndingWithTheEndRecord) {
  TempDir dir;
  VF::FileHandle out = Output();
  VF::ZipWriter writer(out);
  writer.AddFile(std::string("a.txt"), Input("abc"), 0);
  // Finish is called while the writer is still alive, so this test covers the explicit ending
  // where the previous one relied on the destructor.
  ASSERT_TRUE(writer.Finish());
  const std::string archive = Bytes(out);
  // Four more name bytes than "x", counted once in the local header and once in the central
  // record, add 8 to 227. The data ends at 30 + 5 + 20 + 3 = 58 and the directory takes 46 + 5 +
  // 28 = 79.
  ASSERT_EQ(archive.size(), 235u);
  EXPECT_EQ(archive.substr(213, 4), std::string("PK\x05\x06", 4));
  Oracle(dir, archive, {{.name = "a.txt", .content = "abc"}}, {.size = 235, .cdOffset = 58, .cdSize = 79});
}

// --- Every method, content and scramble, one archive each --------------------

TEST(ZipWriter, EveryMethodContentAndDirectoryDecodesToWhatWasZipped) {
  // The scrambler works in groups of 8 bytes, so when stored these cover no group, less than one
  // group (1 and 7 bytes), whole groups only (300000 = 8 * 37500) and one byte left over (70001 =
  // 8 * 8750 + 1).
  const std::vector<std::pair<const char*, std::string>> contents = {
      {"empty", ""},
      {"one", "z"},
      {"seven", "1234567"},
      {"text", CompressibleBytes(300000, 1)},
      {"random", TestSupport::PseudoRandomBytes(70001, 2)},
  };
  for (const bool scramble : {false, true}) {
    SCOPED_TRACE(scramble ? "scrambled" : "plain");
    TempDir dir;
    VF::FileHandle out = Output();
    std::vector<Expected> expected;
    {
      // The key is given in both passes, so the plain pass also shows that a key alone scrambles
      // nothing; the flag on each entry decides.
      VF::ZipWriter writer(out, k_key);
      writer.AddDirectory("data/", scramble);
      expected.push_back({.name = "data/", .scrambled = scramble, .dir = true});
      writer.AddDirectory("data/deep/", scramble);
      expected.push_back({.name = "data/deep/", .scrambled = scramble, .dir = true});
      // Three methods times five contents, plus the two directories, make 17 entries in each
      // archive.
      for (const int method : {0, 8, 30}) {
        for (const auto& [label, content] : contents) {
          const std::string name = "data/deep/" + std::string(label) + "." + std::to_string(method);
          writer.AddFile(name, Input(content), method, scramble);
          expected.push_back({.name = name, .method = method, .scrambled = scramble, .content = content});
        }
      }
      EXPECT_TRUE(writer.Finish());
    }
    Oracle(dir, Bytes(out), expected);
  }
}

TEST(ZipWriter, FileNamesTurnLatin1IntoCodePage437AndDirectoryNamesStayAsGiven) {
  TempDir dir;
  VF::FileHandle out = Output();
  {
    VF::ZipWriter writer(out);
    // 0xE9 is Latin-1 for an e with acute accent, which code page 437 keeps at 0x82; 0xFC, u with
    // diaeresis, becomes 0x81. The directory keeps 0xE9, so its stored name differs from the
    // prefix of the files beneath it.
    writer.AddDirectory("caf\xE9/");
    writer.AddFile("caf\xE9/\xFC.txt", Input("u"), 8);
    writer.AddFileInParts("caf\xE9/\xE9t\xE9.bin", Input("e"), 0);
    // Goes through the VF::Path overload, so the name conversion is checked there as well as for
    // plain names and for files in parts.
    writer.AddFile(VF::Path("\xFC\xFC"), Input("p"), 30);
  }
  Oracle(dir, Bytes(out),
         {{.name = "caf\xE9/", .dir = true},
          {.name = "caf\x82/\x81.txt", .method = 8, .content = "u"},
          {.name = "caf\x82/\x82t\x82.bin", .content = "e"},
          {.name = "\x81\x81", .method = 30, .content = "p"}});
}

TEST(ZipWriter, EmptyKeyStillScrambles) {
  TempDir dir;
  const std::string content = "plain text that must not be readable";
  VF::FileHandle out = Output();
  {
    VF::ZipWriter writer(out);
    writer.AddFile("visible.txt", Input(content), 0, true);
  }
  const std::string archive = Bytes(out);
  // The search runs over the whole archive, so neither the data nor either copy of the name, in
  // the local and the central record, may appear in the clear.
  EXPECT_EQ(archive.find(content), std::string::npos);
  EXPECT_EQ(archive.find("visible.txt"), std::string::npos);
  Oracle(dir, archive, {{.name = "visible.txt", .scrambled = true, .content = content}}, {.key = ""});
}

// --- Streaming in parts -----------------------------------------------------

TEST(ZipWriter, AddFileInPartsStoresEverySizeAroundThePartBoundary) {
  const std::vector<std::size_t> sizes = {0, 1, k_mib, 3 * k_mib + 5};
  TempDir dir;
  VF::FileHandle out = Output();
  std::vector<Expected> expected;
  {
    VF::ZipWriter writer(out, k_key);
    for (const bool scramble : {false, true}) {
      for (const int method : {0, 8}) {
        for (const std::size_t size : sizes) {
          // Size, method and scramble flag all go into the name, as in "parts/1.8s", so the 16
          // entries of this one archive stay distinct and a failure names its case.
          const std::string name = "parts/" + std::to_string(size) + "." + std::to_string(method) + (scramble ? "s" : "");
          const std::string content = CompressibleBytes(size, size + method);
          std::vector<float> seen;
          writer.AddFileInParts(name.c_str(), Input(content), method, scramble, [&](float f) { seen.push_back(f); });
          expected.push_back({.name = name, .method = method, .scrambled = scramble, .content = content});

          SCOPED_TRACE(name);
          // The division rounds up: 0 bytes give no call, 1 byte and exactly 1 MiB give one, and 3
          // MiB + 5 gives four.
          EXPECT_EQ(seen.size(), (size + k_mib - 1) / k_mib) << "one progress call per part";
          EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
          // An empty file has no parts and so no progress values, and back() must not be called on
          // an empty vector.
          if (!seen.empty()) {
            EXPECT_FLOAT_EQ(seen.back(), 1.0f);
          }
        }
      }
    }
    EXPECT_TRUE(writer.Finish());
  }
  Oracle(dir, Bytes(out), expected);
}

TEST(ZipWriter, EmptyFileInPartsWithDeflateStoresAFinishedStream) {
  VF::FileHandle out = Output();
  VF::ZipWriter writer(out);
  writer.AddFileInParts("empty", Input(""), 8);
  ASSERT_TRUE(writer.Finish());
  const std::string archive = Bytes(out);
  // Local header, name, ZIP64 block, then the data up to the central record.
  const std::size_t dataStart = 30 + 5 + 20;
  const std::string data = archive.substr(dataStart, archive.find("PK\x01\x02") - dataStart);
  // The length argument keeps the zero byte. Read from the lowest bit, 0x03 is the final-block bit
  // 1 followed by block type 1 (fixed codes); the seven zero bits of the end-of-block code follow,
  // 10 bits in two bytes.
  EXPECT_EQ(data, std::string("\x03\x00", 2)) << "the empty final block of a raw deflate stream";
  EXPECT_EQ(Inflate(data, 0), "");
}

TEST(ZipWriter, ScrambledDeflateInPartsIsOneKeystreamOverTheWholeCompressedData) {
  // Random bytes make deflate hand over pieces of every length, so the
  // 0 to 7 bytes carried between calls are exercised many times.
  TempDir dir;
  const std::string content = TestSupport::PseudoRandomBytes(3 * k_mib + 5, 7) + CompressibleBytes(k_mib + 3, 8);
  VF::FileHandle out = Output();
  {
    VF::ZipWriter writer(out, k_key);
    // The same content goes through both paths under the same key. Their deflate output need not
    // be identical, so each is decoded and neither is compared with the other.
    writer.AddFileInParts("parts.bin", Input(content), 8, true);
    writer.AddFile("whole.bin", Input(content), 8, true);
    writer.AddFile("stored.bin", Input("stored bytes"), 0, true);
  }
  const std::string storedParts = (dir / "parts.stored").string();
  const std::string storedStored = (dir / "stored.stored").string();
  Oracle(dir, Bytes(out),
         {{.name = "parts.bin", .method = 8, .scrambled = true, .content = content, .storedFile = storedParts},
          {.name = "whole.bin", .method = 8, .scrambled = true, .content = content},
          {.name = "stored.bin", .scrambled = true, .content = "stored bytes", .storedFile = storedStored}});

  // The same with our own scrambler in one call over everything stored.
  std::string parts = TestSupport::ReadFileBytes(storedParts);
  // Scrambling again with the same key restores the bytes. One call runs the keystream without a
  // break, so if the writer restarted it at a part or lost a carried byte, the result would not
  // inflate.
  ScrambleBuffer(parts.data(), parts.size(), k_key);
  EXPECT_EQ(Inflate(parts, content.size()), content);
  std::string stored = TestSupport::ReadFileBytes(storedStored);
  ScrambleBuffer(stored.data(), stored.size(), k_key);
  // 12 bytes, one whole group of 8 and a tail of 4, so the shorter tail is checked here too.
  EXPECT_EQ(stored, "stored bytes");
}

TEST(ZipWriter, ArchiveWrittenToANativeFileIsComplete) {
  TempDir dir;
  const auto path = dir / "native.zip";
  const std::string content = CompressibleBytes(2 * k_mib + 11, 3);
  {
    // Declared before the writer, so at the end of the block the writer is destroyed first, while
    // its output still exists, and the file is read back only after both are gone.
    VF::FileHandle out(new VF::NativeFile(path, VF::IFile::FILE_WRITE_UPDATE), path);
    ASSERT_TRUE(out.Valid());
    VF::ZipWriter writer(out, k_key);
    writer.AddDirectory("d/", true);
    writer.AddFileInParts("d/big.txt", Input(content), 8, true);
    // A plain entry after scrambled ones, since the flag applies to one entry and not to the
    // archive.
    writer.AddFile("d/small.txt", Input("small"), 30);
    EXPECT_TRUE(writer.Finish());
  }
  Oracle(dir, TestSupport::ReadFileBytes(path),
         {{.name = "d/", .scrambled = true, .dir = true},
          {.name = "d/big.txt", .method = 8, .scrambled = true, .content = content},
          {.name = "d/small.txt", .method = 30, .content = "small"}});
}

// Other tools refuse an entry that declares a version they do not know:
// the archive must pass unzip's extraction test and come back out of unzip,
// zipfile and bsdtar as the tree that was zipped. Every file entry of the
// writer uses ZIP64 fields, so this small archive has them too.
TEST(ZipWriter, ArchiveTestsAndExtractsWithUnzipZipfileAndBsdtar) {
  TempDir dir;
  const auto tree = dir / "tree";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"top.txt", "top level\n"},
      {"empty.bin", ""},
      {"docs/readme.txt", CompressibleBytes(5000, 4)},
      {"docs/deep/data.bin", TestSupport::PseudoRandomBytes(3000, 5)},
      {"docs/deep/parts.txt", CompressibleBytes(k_mib + 17, 6)},
  };
  for (const auto &[name, content] : files) {
    std::filesystem::create_directories((tree / name).parent_path());
    TestSupport::WriteFileBytes(tree / name, content);
  }
  // No file lies in this directory, so extraction can only recreate it from its own directory
  // entry.
  std::filesystem::create_directories(tree / "emptydir");

  const auto path = dir / "tools.zip";
  {
    VF::FileHandle out(new VF::NativeFile(path, VF::IFile::FILE_WRITE_UPDATE),
                       path);
    ASSERT_TRUE(out.Valid());
    // No entry is scrambled and LZ4 is not used, because the other tools must be able to decode
    // everything here.
    VF::ZipWriter writer(out);
    for (const char *folder : {"docs/", "docs/deep/", "emptydir/"})
      writer.AddDirectory(folder);
    writer.AddFile("top.txt", Input(files[0].second), VF::Zip::k_methodStored);
    writer.AddFile("empty.bin", Input(files[1].second),
                   VF::Zip::k_methodDeflate);
    writer.AddFile("docs/readme.txt", Input(files[2].second),
                   VF::Zip::k_methodDeflate);
    writer.AddFileInParts("docs/deep/data.bin", Input(files[3].second),
                          VF::Zip::k_methodStored);
    writer.AddFileInParts("docs/deep/parts.txt", Input(files[4].second),
                          VF::Zip::k_methodDeflate);
    ASSERT_TRUE(writer.Finish());
  }
  std::string output;
  const std::string command =
      std::string(VOXMIRA_PYTHON) + " " +
      TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                              "/zip_tools_check.py") +
      " " + TestSupport::ShellQuote(path.string()) + " " +
      TestSupport::ShellQuote(tree.string()) + " 2>&1";
  // Error output is merged into the captured text, so with the exact comparison below a stray
  // warning also fails the test.
  EXPECT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  // Three directories and five files.
  EXPECT_EQ(output, "OK 8\n");
}

TEST(ZipWriter, EngineReaderReadsBackEveryEntryAroundACancelledOne) {
  const std::string exact = CompressibleBytes(2 * k_mib, 16);
  const std::string other = CompressibleBytes(300001, 17);
  VF::FileHandle out = Output();
  {
    VF::ZipWriter writer(out, k_key);
    writer.AddDirectory("d/", true);
    writer.AddFileInParts("d/exact.bin", Input(exact), 8);
    // Already set before the call, so the entry is abandoned after its first part. Its header and
    // some data are in the output by then, and the entries that follow have to be found at offsets
    // beyond them.
    const std::atomic<bool> cancel{true};
    writer.AddFileInParts("d/cancelled.bin", Input(other), 8, true, {}, &cancel);
    writer.AddFileInParts("d/parts.bin", Input(other), 8, true);
    writer.AddFile("d/whole.bin", Input(other), 8, true);
    writer.AddFile("d/lz4.bin", Input(other), 30, true);
    writer.AddFileInParts("d/empty.bin", Input(""), 8, true);
    EXPECT_TRUE(writer.Finish());
  }
  VF::ZipReader reader(out, k_key);
  ASSERT_TRUE(reader.IsValid());
  // Six files were added and one was cancelled. The directory is not part of this count and is
  // checked through DirExists.
  EXPECT_EQ(reader.GetEntryCount(), 5u);
  EXPECT_TRUE(reader.DirExists("d"));
  EXPECT_FALSE(reader.FileExists("d/cancelled.bin"));
  const std::vector<std::pair<const char*, const std::string*>> files = {
      {"d/exact.bin", &exact}, {"d/parts.bin", &other}, {"d/whole.bin", &other}, {"d/lz4.bin", &other}};
  for (const auto& [name, content] : files) {
    SCOPED_TRACE(name);
    const VF::FileHandle entry = reader.OpenFile(name);
    ASSERT_TRUE(entry.Valid());
    EXPECT_EQ(Bytes(entry), *content);
  }
  const VF::FileHandle empty = reader.OpenFile("d/empty.bin");
  ASSERT_TRUE(empty.GetFile());
  EXPECT_EQ(empty.GetSize(), 0u);
}

// --- The deflate helpers ----------------------------------------------------

TEST(ZipDeflate, WholeBufferFedInPiecesInflatesToTheInput) {
  // The writer hands zlib at most 0xFFFFFFFF bytes per call; small limits
  // show the pieces join up without a 4 GiB input.
  const std::string content = CompressibleBytes(200000, 4) + TestSupport::PseudoRandomBytes(50000, 5);
  // Size and piece limit. The content is 250000 bytes: a limit of 1000 divides it evenly into 250
  // pieces, 65536 leaves a shorter fourth piece, and 7 ends with a piece of 2. Size 0 must still
  // give a finished stream.
  const std::vector<std::pair<std::size_t, std::size_t>> cases = {
      {0, 1}, {1, 1}, {content.size(), 1000}, {content.size(), 65536}, {content.size(), 7}, {content.size(), VF::k_zlibMaxCount}};
  for (const auto& [size, limit] : cases) {
    SCOPED_TRACE(std::to_string(size) + " bytes in pieces of " + std::to_string(limit));
    std::vector<char> out;
    ASSERT_TRUE(VF::DeflateBuffer(content.data(), size, out, limit));
    EXPECT_EQ(Inflate(std::string(out.begin(), out.end()), size), content.substr(0, size));
  }
}

TEST(ZipDeflate, PartDeflaterWithSmallBufferHandsOnWholeGroupsAndJoinsUp) {
  // A 64-byte output buffer makes thousands of pieces of every length, so
  // the carried 0 to 7 bytes and the exactly-full buffer come up often.
  const std::string content = TestSupport::PseudoRandomBytes(1500000, 9) + CompressibleBytes(500000, 10);
  for (const bool scramble : {false, true}) {
    SCOPED_TRACE(scramble ? "scrambled" : "plain");
    ScrambleState state;
    // Derived anew for each pass so that the keystream starts from its beginning, and declared
    // before the deflater that receives its address so that it lives longer.
    ScrambleStateFromKey(state, k_key);
    VF::ZipPartDeflater deflater(64, scramble ? &state : nullptr);
    ASSERT_TRUE(deflater.IsReady());
    std::string stored;
    std::vector<std::size_t> pieces;
    const VF::ZipPartDeflater::Sink sink = [&](const char* data, std::size_t size) {
      stored.append(data, size);
      pieces.push_back(size);
      // True asks for more; a sink that returns false ends Feed with SinkError, as the next test
      // shows.
      return true;
    };
    // Not a multiple of 8 or of the 64-byte buffer, so input boundaries keep shifting against
    // both. The 2000000 bytes take 488 full feeds and a last one of 2616.
    const std::size_t part = 4093;
    for (std::size_t at = 0; at < content.size(); at += part) {
      const std::size_t size = std::min(part, content.size() - at);
      // Only the feed that reaches the end sets this, which tells the deflater to finish the
      // stream and hand on what it still carries.
      const bool last = at + size == content.size();
      ASSERT_EQ(deflater.Feed(content.data() + at, size, last, sink), VF::ZipPartDeflater::Result::Ok) << "at " << at;
    }
    EXPECT_EQ(deflater.TotalOut(), stored.size());
    if (scramble) {
      // Until the stream ends, only whole 8-byte groups may leave, so just the last piece can have
      // another length. Writing the bound as i + 1 avoids the wraparound that size() - 1 would
      // give with no pieces.
      for (std::size_t i = 0; i + 1 < pieces.size(); ++i) ASSERT_EQ(pieces[i] % 8, 0u) << "piece " << i;
      ScrambleBuffer(stored.data(), stored.size(), k_key);
    }
    EXPECT_EQ(Inflate(stored, content.size()), content);
  }
}

TEST(ZipDeflate, PartDeflaterStopsWhenTheSinkFails) {
  VF::ZipPartDeflater deflater(64, nullptr);
  // Random bytes do not shrink, so the output far exceeds the 64-byte buffer and the sink is
  // certain to be called.
  const std::string content = TestSupport::PseudoRandomBytes(10000, 11);
  const auto result =
      deflater.Feed(content.data(), content.size(), true, [](const char*, std::size_t) { return false; });
  EXPECT_EQ(result, VF::ZipPartDeflater::Result::SinkError);
}

// --- Failures ---------------------------------------------------------------

TEST(ZipWriter, OutputThatRunsOutMakesFinishReportFailure) {
  // The complete archive is 227 bytes; every smaller fixed buffer fails
  // somewhere (a header, the data, the central directory or an end record).
  const std::vector<std::size_t> capacities = {0, 10, 30, 53, 54, 128, 129, 200, 226};
  // 0 and 10 cut the local header, 30 leaves no room for the name, and 53 is one byte short of the
  // data. 54 leaves nothing for the directory, 128 is one byte short of it, 129 leaves nothing for
  // the end records, 200 falls in the locator and 226 lacks the last byte.
  for (const std::size_t capacity : capacities) {
    SCOPED_TRACE(capacity);
    VF::FileHandle out(new VF::MemoryFile(nullptr, capacity), "fixed");
    VF::ZipWriter writer(out);
    writer.AddFile("x", Input("abc"), 0);
    EXPECT_FALSE(writer.Finish());
    EXPECT_FALSE(writer.IsGood());
  }
  // The counterpart to the loop: exactly enough room must succeed, so the failures above come from
  // the missing bytes and not from using a fixed buffer.
  VF::FileHandle exact(new VF::MemoryFile(nullptr, 227), "fixed");
  VF::ZipWriter writer(exact);
  writer.AddFile("x", Input("abc"), 0);
  EXPECT_TRUE(writer.Finish());
  EXPECT_TRUE(writer.IsGood());
}

TEST(ZipWriter, OutputThatRunsOutDuringPartsEndsTheEntryAndFinishReportsFailure) {
  const std::string content = TestSupport::PseudoRandomBytes(3 * k_mib, 12);
  for (const int method : {0, 8}) {
    SCOPED_TRACE(method);
    // Half a part of room. The content is random, so deflate cannot make it fit either, and both
    // methods run out long before the third part.
    VF::FileHandle out(new VF::MemoryFile(nullptr, k_mib / 2), "fixed");
    VF::ZipWriter writer(out);
    int parts = 0;
    writer.AddFileInParts("big", Input(content), method, false, [&](float) { ++parts; });
    EXPECT_LT(parts, 3) << "the entry ends at the first failed write";
    EXPECT_FALSE(writer.IsGood());
    EXPECT_FALSE(writer.Finish());
  }
}

TEST(ZipWriter, CancelledEntryIsLeftOutAndLaterOffsetsStayTrue) {
  for (const int method : {0, 8}) {
    for (const bool scramble : {false, true}) {
      SCOPED_TRACE(std::to_string(method) + (scramble ? " scrambled" : ""));
      TempDir dir;
      const std::string big = CompressibleBytes(3 * k_mib + 5, 13);
      const std::string after = CompressibleBytes(k_mib + 17, 14);
      VF::FileHandle out = Output();
      VF::ZipWriter writer(out, k_key);
      // Puts a finished entry in front, so the cancelled one starts at an offset other than 0.
      writer.AddFile("before.txt", Input("before"), 8, scramble);
      const std::size_t cancelledAt = out.Tell();
      std::atomic<bool> cancel{false};
      int parts = 0;
      // The content has four parts. The assignment takes the result of the comparison, so the
      // first call stores false and the second stores true; the count staying at 2 shows that the
      // entry stopped there.
      writer.AddFileInParts("cancelled.bin", Input(big), method, scramble, [&](float) { cancel = ++parts == 2; }, &cancel);
      EXPECT_EQ(parts, 2) << "polled after the part that follows the request";
      const std::size_t resumedAt = out.Tell();
      // More than a bare local header lies between the two positions: what was written stays in
      // the output as a dead range, and the next entry starts after it.
      EXPECT_GT(resumedAt, cancelledAt + 30);
      writer.AddDirectory("after/", scramble);
      writer.AddFileInParts("after/file.bin", Input(after), method, scramble);
      EXPECT_TRUE(writer.IsGood()) << "a cancel is the caller's choice, not a failure";
      EXPECT_TRUE(writer.Finish());

      Oracle(dir, Bytes(out),
             {{.name = "before.txt", .method = 8, .scrambled = scramble, .content = "before"},
              {.name = "after/", .scrambled = scramble, .dir = true},
              {.name = "after/file.bin", .method = method, .scrambled = scramble, .content = after}},
             {.dead = {{cancelledAt, resumedAt}}});
    }
  }
}

TEST(ZipWriter, CancelledOnlyEntryLeavesAnEmptyButValidArchive) {
  TempDir dir;
  VF::FileHandle out = Output();
  VF::ZipWriter writer(out);
  const std::atomic<bool> cancel{true};
  // The whole input fits in one part, so the request is honoured even when the part just written
  // was the last one.
  writer.AddFileInParts("gone", Input(CompressibleBytes(100, 14)), 8, false, {}, &cancel);
  const std::size_t dead = out.Tell();
  EXPECT_TRUE(writer.Finish());
  // The directory starts right after the dead bytes and is empty, so an archive may begin with
  // bytes that belong to no entry.
  Oracle(dir, Bytes(out), {}, {.cdOffset = dead, .cdSize = 0, .dead = {{0, dead}}});
}

TEST(ZipWriter, InputShorterThanItsSizeStoresWhatWasReadAndReportsFailure) {
  struct Case {
    const char* label;
    bool inParts;
    int method;
    // What the stream really contains; the next field is what GetSize reports. The writer learns
    // of the difference only when a read comes back short.
    std::size_t held;
    std::size_t claimed;
  };
  const std::vector<Case> cases = {
      {"AddFile stored", false, 0, 1000, 1500},
      {"AddFile deflate", false, 8, 1000, 1500},
      {"AddFile LZ4", false, 30, 1000, 1500},
      {"AddFile nothing there", false, 8, 0, 10},
      {"parts stored, short in the middle", true, 0, k_mib + 100, 3 * k_mib},
      {"parts deflate, short in the middle", true, 8, k_mib + 100, 3 * k_mib},
      {"parts deflate, short in the first part", true, 8, 100, k_mib},
      {"parts deflate, nothing there", true, 8, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    LogCapture log;
    const std::string held = CompressibleBytes(c.held, 15);
    // The raw pointer is kept to ask for the read count later. The handle made from it stays in
    // scope for the whole case, so it remains usable.
    auto* stream = new LyingSizeStream(held, c.claimed);
    VF::FileHandle input(stream, "shrinking");
    VF::FileHandle out = Output();
    VF::ZipWriter writer(out);
    writer.AddFile("first", Input("1"), 0);
    if (c.inParts) {
      writer.AddFileInParts("short", input, c.method);
      // Each full part takes one read and the short one ends the entry: with 1 MiB + 100 bytes
      // held that is 2 reads, although 3 MiB were claimed; with 100 or 0 bytes held it is 1.
      EXPECT_EQ(stream->ReadCalls(), c.held / k_mib + 1) << "no read after the short one";
    } else {
      writer.AddFile("short", input, c.method);
    }
    writer.AddFile("last", Input("2"), 0);
    // The failure sticks: a later entry that succeeds does not clear it, and Finish reports it
    // although the archive is written to its end.
    EXPECT_FALSE(writer.IsGood());
    EXPECT_FALSE(writer.Finish());
    EXPECT_NE(log.Text().find("Input of short ended after " + std::to_string(c.held) + " of " +
                              std::to_string(c.claimed) + " bytes"),
              std::string::npos)
        << log.Text();
    // The short entry must be consistent in itself, with sizes and content for the bytes that were
    // read and not for the claimed size.
    Oracle(dir, Bytes(out),
           {{.name = "first", .content = "1"},
            {.name = "short", .method = c.method, .content = held},
            {.name = "last", .content = "2"}});
  }
}

TEST(ZipWriter, UnsupportedMethodsWriteNothingAndReportFailure) {
  struct Case {
    bool inParts;
    int method;
  };
  // Method 30 is refused only in parts; AddFile accepts it. The other numbers stand for no method
  // the writer supports, and -1 shows that negative values are handled too.
  for (const Case& c : std::vector<Case>{{false, 1}, {false, 12}, {false, -1}, {true, 30}, {true, 9}}) {
    SCOPED_TRACE(std::to_string(c.method) + (c.inParts ? " in parts" : ""));
    LogCapture log;
    VF::FileHandle out = Output();
    VF::ZipWriter writer(out);
    if (c.inParts) writer.AddFileInParts("f", Input("abc"), c.method);
    else writer.AddFile("f", Input("abc"), c.method);
    EXPECT_EQ(out.GetSize(), 0u);
    EXPECT_FALSE(writer.IsGood());
    EXPECT_NE(log.Text().find("Unsupported compression method " + std::to_string(c.method)), std::string::npos);
    EXPECT_NE(log.Text().find("vfframework\\vffilesystem\\vfzipwriter"), std::string::npos);
    // The refusal was recorded earlier, so the result is false, but Finish still writes the end
    // records.
    EXPECT_FALSE(writer.Finish());
    EXPECT_EQ(out.GetSize(), 98u) << "the archive itself is still whole, with no entries";
  }
}

TEST(ZipWriter, LZ4InputBeyondOneBlockIsRefusedBeforeAnythingIsRead) {
  LogCapture log;
  // One byte more than 0x7E000000, the largest input the LZ4 library takes in one block. The
  // stream holds only four bytes, so the limit is tested without allocating 2 GiB.
  auto* stream = new LyingSizeStream("tiny", 0x7E000001);
  const VF::FileHandle input(stream, "huge");
  VF::FileHandle out = Output();
  VF::ZipWriter writer(out);
  writer.AddFile("huge.bin", input, 30);
  EXPECT_EQ(stream->ReadCalls(), 0u);
  EXPECT_EQ(out.GetSize(), 0u);
  EXPECT_FALSE(writer.IsGood());
  EXPECT_NE(log.Text().find("Passing maximum LZ4 compression size while zipping huge.bin"), std::string::npos)
      << log.Text();
  EXPECT_NE(log.Text().find("File:vfframework\\vffilesystem\\vfzipwriter\nline:"), std::string::npos);
}

TEST(ZipWriter, NamesTheReaderCannotHoldAreRefused) {
  TempDir dir;
  // The longest name accepted, 1023 bytes; one more is refused.
  const std::string longest(1023, 'n');
  const std::string tooLong(1024, 'n');
  VF::FileHandle out = Output();
  VF::ZipWriter writer(out);
  writer.AddFile("", Input("a"), 0);
  writer.AddFile(tooLong, Input("a"), 0);
  writer.AddFileInParts(tooLong.c_str(), Input("a"), 0);
  // The trailing slash counts towards the length, so this name has 1025 bytes.
  writer.AddDirectory((tooLong + "/").c_str());
  writer.AddDirectory("");
  EXPECT_EQ(out.GetSize(), 0u);
  EXPECT_FALSE(writer.IsGood());
  // A refused name does not block the writer: this entry is stored and decodes, while Finish still
  // reports the earlier refusals.
  writer.AddFile(longest, Input("a"), 0);
  EXPECT_FALSE(writer.Finish());
  Oracle(dir, Bytes(out), {{.name = longest, .content = "a"}});
}

TEST(ZipWriter, FinishWritesTheEndOnceAndRefusesLaterEntries) {
  VF::FileHandle out = Output();
  VF::ZipWriter writer(out);
  writer.AddFile("x", Input("abc"), 0);
  EXPECT_TRUE(writer.Finish());
  // The second call repeats the first result and adds no bytes, which also lets the destructor
  // follow an explicit Finish without writing a second set of end records.
  EXPECT_TRUE(writer.Finish());
  EXPECT_EQ(out.GetSize(), 227u);
  LogCapture log;
  writer.AddFile("late", Input("abc"), 0);
  EXPECT_EQ(out.GetSize(), 227u);
  EXPECT_FALSE(writer.IsGood());
  // The refused entry turns the earlier success into a failure, though the archive on the output
  // is unchanged and complete.
  EXPECT_FALSE(writer.Finish());
  EXPECT_NE(log.Text().find("already finished"), std::string::npos);
}

TEST(ZipWriter, EmptyOutputHandleIsAFailureNotACrash) {
  // Each kind of add call has to get through without touching a stream, and the missing output
  // shows up only as the failed Finish.
  VF::ZipWriter writer(VF::FileHandle{});
  writer.AddDirectory("d/");
  writer.AddFile("f", Input("abc"), 0);
  writer.AddFileInParts("g", Input("abc"), 8);
  EXPECT_FALSE(writer.Finish());
}

// --- Many entries -----------------------------------------------------------

TEST(ZipWriter, MoreThan65535EntriesKeepTheFullCountInTheZip64Record) {
  // 64 more than a 16-bit counter can tell apart, so the short count in the end record wraps.
  constexpr std::size_t count = 65600;
  TempDir dir;
  VF::FileHandle out = Output();
  std::vector<Expected> expected;
  expected.reserve(count);
  {
    VF::ZipWriter writer(out);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string name = std::to_string(i);
      // One byte per entry, running through all 256 values including zero, so a record matched
      // with the wrong data is likely to show up in its content.
      const std::string content(1, static_cast<char>(i & 0xFF));
      writer.AddFile(name, Input(content), 0);
      expected.push_back({.name = name, .content = content});
    }
  }
  const std::string archive = Bytes(out);
  // Counts: the ZIP64 end record's two 64-bit counts, the end record's two
  // 16-bit ones (the oracle checks the same and everything else).
  const std::size_t end64 = archive.size() - 98;
  std::uint64_t full = 0;
  std::uint16_t low = 0;
  // Offset 32 of the ZIP64 end record holds the total entry count, and offset 10 of the 22-byte
  // end record holds its short form. These positions need not be aligned, so memcpy is used in
  // place of a pointer cast; it takes a little-endian host to read the values directly.
  std::memcpy(&full, archive.data() + end64 + 32, 8);
  std::memcpy(&low, archive.data() + archive.size() - 22 + 10, 2);
  EXPECT_EQ(full, count);
  // The low 16 bits of the true count, 65600 - 65536 = 64, and not the 0xFFFF marker.
  EXPECT_EQ(low, count % 65536);
  const std::string report = Oracle(dir, archive, expected);
  EXPECT_NE(report.find("OK entries=65600"), std::string::npos) << report;
}
