#include "misc/base64.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Runs coreutils' base64 on the bytes (through a temporary file) with the
// given options and returns what it printed.
std::string CoreutilsBase64(const std::string& bytes, const char* options) {
  char path[] = "/tmp/voxmira_base64_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "<mkstemp failed>";
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  std::string output = "<write failed>";
  if (written) {
    const std::string command = std::string("base64 ") + options + " " + path;
    FILE* pipe = popen(command.c_str(), "r");
    output.clear();
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    pclose(pipe);
  }
  unlink(path);
  return output;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

std::string Encode(const std::string& bytes) {
  return Base64Encode(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

}  // namespace

TEST(Base64Encode, MatchesTheRfcVectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    SCOPED_TRACE(plain);
    EXPECT_EQ(Encode(plain), encoded);
    EXPECT_EQ(Base64Decode(encoded), plain);
  }
}

TEST(Base64Encode, AgreesWithCoreutilsAndDecodesBack) {
  std::string allBytes(256, '\0');
  for (int i = 0; i < 256; ++i) allBytes[i] = static_cast<char>(i);
  const std::pair<const char*, std::string> inputs[] = {
      {"Empty", ""},
      {"OneByte", "\xFF"},
      {"TwoBytes", std::string("\0\x80", 2)},
      {"ThreeBytes", "\xFB\xFF\xBF"},  // gives both "+" and "/"
      {"AllByteValues", allBytes},
      {"RandomShort", RandomBytes(1000, 1)},
      {"RandomLong", RandomBytes(100'001, 2)},
      {"RandomLongPlusOne", RandomBytes(100'002, 3)},
  };
  for (const auto& [name, bytes] : inputs) {
    SCOPED_TRACE(name);
    const std::string ours = Encode(bytes);
    EXPECT_EQ(ours, CoreutilsBase64(bytes, "-w0"));
    EXPECT_EQ(ours.size(), (bytes.size() + 2) / 3 * 4);
    EXPECT_EQ(Base64Decode(ours), bytes);
  }
}

TEST(Base64Decode, StopsAtTheFirstCharacterOutsideTheAlphabet) {
  const std::pair<std::string, std::string> cases[] = {
      {"Zm9v\nYmFy", "foo"},          // line break
      {"Zm9v\r\nYmFy", "foo"},
      {"Zm9v YmFy", "foo"},           // blank
      {"Zm9vYg==Zm9v", "foob"},       // text after the padding is ignored
      {"=Zm9v", ""},
      {"Zm9v-_", "foo"},              // the URL-safe alphabet is not ours
      {"Zm9v\xC3\xA9YmFy", "foo"},    // a byte above ASCII
      {std::string("Zm9v\0YmFy", 9), "foo"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Base64Decode(text), expected);
  }
}

TEST(Base64Decode, PartialLastGroupGivesTheBytesItHolds) {
  EXPECT_EQ(Base64Decode("Z"), "");
  EXPECT_EQ(Base64Decode("Zm9vY"), "foo");  // one character cannot hold a byte
  EXPECT_EQ(Base64Decode("Zm9vYg"), "foob");
  EXPECT_EQ(Base64Decode("Zm9vYmE"), "fooba");
  EXPECT_EQ(Base64Decode(""), "");
}

// Wrapped Base64, as coreutils writes it by default (76 characters a line),
// decodes only its first line: by design the decoder ends at a line break.
TEST(Base64Decode, WrappedTextDecodesOnlyItsFirstLine) {
  const std::string bytes = RandomBytes(200, 4);
  const std::string wrapped = CoreutilsBase64(bytes, "");
  ASSERT_EQ(wrapped.substr(76, 1), "\n");
  EXPECT_EQ(Base64Decode(wrapped), bytes.substr(0, 57));
}
