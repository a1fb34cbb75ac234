// The defines grammar and where the injected lines go, without OpenGL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vfframework/vfshader/shadersource.h"

namespace {

using VF::ShaderSource;

// Runs ShaderSource on literal strings and compares the resulting text exactly. ParseDefines turns
// the defines text into an ordered list, DefineText renders it, VersionPrefixLength finds the
// insertion point, and Inject puts the lines there. In the rows below, the #line number equals the
// count of defines.
struct DefinesCase {
  const char* defines;
  const char* added;  // the lines put after the version directive
};

// Junk after a complete define ends parsing but keeps what came before: "A=1.5;B" yields only A
// with value 1. A semicolon must be followed by a name or by nothing but blanks, otherwise the
// whole list is dropped, as in "A;;B".
TEST(ShaderSource, DefinesTextBecomesDefineLinesAndALineDirective) {
  const DefinesCase cases[] = {
      {"USE_MASK; FAST=2", "#define USE_MASK\n#define FAST 2\n#line 2\n"},
      {"", ""},
      {" \t ", ""},
      {"FAST=", "#define FAST\n#line 1\n"},
      {"A1;B", "#define A\n#line 1\n"},
      {"A;1B", ""},
      {"1A", ""},
      {"=A", ""},
      {"A;", "#define A\n#line 1\n"},
      {"A;  ", "#define A\n#line 1\n"},
      {"A;;B", ""},
      {"\tA \t=\t x_1 ;B", "#define A x_1\n#line 1\n"},
      {"A = 1;B=two;C", "#define A 1\n#define B two\n#define C\n#line 3\n"},
      {"A=1.5;B", "#define A 1\n#line 1\n"},
      {"A B", "#define A\n#line 1\n"},
      {"_x_Y=_9", "#define _x_Y _9\n#line 1\n"},
      {"A-B;C", "#define A\n#line 1\n"},
  };
  for (const DefinesCase& c : cases) {
    // Starts at -1 so the check below also proves that Inject stores 0 when there are no defines.
    int count = -1;
    EXPECT_EQ(ShaderSource::Inject(c.defines, "#version 330\nvoid main() {}\n", &count),
              std::string("#version 330\n") + c.added + "void main() {}\n")
        << "defines \"" << c.defines << "\"";
    EXPECT_EQ(count, static_cast<int>(ShaderSource::ParseDefines(c.defines).size()));
  }
}

TEST(ShaderSource, DefinesKeepTheirOrder) {
  const auto forward = ShaderSource::ParseDefines("A=1;B=2");
  const auto backward = ShaderSource::ParseDefines("B=2;A=1");
  // Fatal checks, because the lines below index into both lists.
  ASSERT_EQ(forward.size(), 2u);
  ASSERT_EQ(backward.size(), 2u);
  EXPECT_EQ(forward[0].name, "A");
  EXPECT_EQ(backward[0].name, "B");
  EXPECT_EQ(ShaderSource::DefineText(backward), "#define B 2\n#define A 1\n");
}

// The prefix is a length in bytes that includes the line ending: 12 characters plus "\n" give 13.
struct PrefixCase {
  const char* source;
  std::size_t prefix;
};

TEST(ShaderSource, VersionPrefixRunsThroughTheDirectivesLine) {
  // The "# version 1" inside the block comment must not be taken for the directive; only the 5
  // bytes of "body\n" lie past the prefix.
  const std::string commented = "// lead\n/* block\n # version 1 */\r\n\t \n#version 330 core\nbody\n";
  const PrefixCase cases[] = {
      {"#version 330\nbody\n", 13},
      {"#version 330", 12},
      {"#  version\t450 compatibility // note\nx", 37},
      {"  #version 110\r\nx", 16},
      {commented.c_str(), commented.size() - 5},
      {"void main() {}\n#version 330\n", 0},
      {"#version\n", 0},
      {"#version core\n", 0},
      {"#version330\n", 0},
      {"#versions 330\n", 0},
      {"/* never closed\n#version 330\n", 0},
      {"\r#version 330\n", 0},
      {"#define X\n#version 330\n", 0},
      {"", 0},
      {"// only a comment", 0},
  };
  for (const PrefixCase& c : cases) {
    EXPECT_EQ(ShaderSource::VersionPrefixLength(c.source), c.prefix) << c.source;
  }
}

TEST(ShaderSource, CommentsBeforeTheVersionStayInFront) {
  const std::string source = "// lead\n/* block */\n\n#version 330 core\nvoid main() {}\n";
  EXPECT_EQ(ShaderSource::Inject("A", source),
            "// lead\n/* block */\n\n#version 330 core\n#define A\n#line 1\nvoid main() {}\n");
}

TEST(ShaderSource, SourceWithoutVersionGetsDefinesFirst) {
  EXPECT_EQ(ShaderSource::Inject("A=3", "void main() {}\n"), "#define A 3\n#line 1\nvoid main() {}\n");
  // With no defines the source comes back unchanged, without a #line.
  EXPECT_EQ(ShaderSource::Inject("", "void main() {}\n"), "void main() {}\n");
}

TEST(ShaderSource, VersionLineThatEndsTheFileIsNotGluedToTheDefines) {
  // The missing newline is supplied only when lines follow it.
  EXPECT_EQ(ShaderSource::Inject("A", "#version 330"), "#version 330\n#define A\n#line 1\n");
  EXPECT_EQ(ShaderSource::Inject("", "#version 330"), "#version 330");
}

}  // namespace
