// The CIF tokenizer against a model of its rules (scripts/cif_tokens.py) on
// hand-written snippets, and the values of every data item of Biopython's
// .cif files against gemmi.cif's reading of the same text; the number
// conversions over their cases and beyond the ranges they accumulate in.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/pdbmanager/cifparser.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;

const std::string k_biopython = "/usr/share/doc/python-biopython-doc/Tests/PDB/";

std::string Escape(const char* begin, const char* end) {
  std::string text;
  for (const char* p = begin; p < end; ++p) {
    switch (*p) {
      case '\\': text += "\\\\"; break;
      case '\n': text += "\\n"; break;
      case '\r': text += "\\r"; break;
      case '\t': text += "\\t"; break;
      default: text += *p;
    }
  }
  return text;
}

// The tokens in the model's form; the data block's name is kept as the
// parser keeps it, so that text fields inside a block are read.
std::string Tokens(const std::string& text, int skip = -1) {
  CIFParser parser(text.c_str());
  parser.SetCapture(true);
  std::string out;
  try {
    for (;;) {
      if (skip < 0) {
        parser.NextToken();
      } else {
        parser.SkipToNextKeyword(skip == 1);
      }
      const CIFToken& token = parser.GetToken();
      if (token.kind == CIFTokenKind::DataBlock) parser.SetDataBlockName(std::string(token.begin, token.end));
      out += std::string(GetCIFTokenKindName(token.kind)) + "\t" + std::to_string(parser.GetLine()) + "\t" +
             (token.kind == CIFTokenKind::EndOfInput ? "" : Escape(token.begin, token.end)) + "\n";
      if (token.kind == CIFTokenKind::EndOfInput) break;
    }
  } catch (const std::runtime_error& error) {
    out += std::string("error\t") + error.what() + "\n";
  }
  return out;
}

// Every data item as "name<TAB>value", loops row by row.
std::string Items(const std::string& text) {
  CIFParser parser(text.c_str());
  parser.SetCapture(true);
  std::string out;
  parser.NextToken();
  for (;;) {
    const CIFToken& token = parser.GetToken();
    if (token.kind == CIFTokenKind::EndOfInput) break;
    if (token.kind == CIFTokenKind::DataBlock) {
      parser.SetDataBlockName(std::string(token.begin, token.end));
      parser.NextToken();
    } else if (token.kind == CIFTokenKind::Loop) {
      std::vector<std::string> names;
      parser.NextToken();
      while (parser.GetToken().kind == CIFTokenKind::DataName) {
        names.emplace_back(parser.GetToken().begin, parser.GetToken().end);
        parser.NextToken();
      }
      for (std::size_t i = 0; parser.GetToken().kind == CIFTokenKind::Value; ++i) {
        out += names.at(i % names.size()) + "\t" + Escape(parser.GetToken().begin, parser.GetToken().end) + "\n";
        parser.NextToken();
      }
    } else if (token.kind == CIFTokenKind::DataName) {
      const std::string name(token.begin, token.end);
      parser.NextToken();
      EXPECT_EQ(parser.GetToken().kind, CIFTokenKind::Value) << name << " near line " << parser.GetLine();
      out += name + "\t" + Escape(parser.GetToken().begin, parser.GetToken().end) + "\n";
      parser.NextToken();
    } else {
      ADD_FAILURE() << GetCIFTokenKindName(token.kind) << " near line " << parser.GetLine();
      parser.NextToken();
    }
  }
  return out;
}

std::string Model(const std::string& arguments, int* status = nullptr) {
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/cif_tokens.py") +
                              " " + arguments + (status != nullptr ? " 2>/dev/null" : "");
  std::string output;
  const int code = TestSupport::RunCommand(command, &output);
  if (status != nullptr) {
    *status = code;
  } else {
    EXPECT_EQ(code, 0) << command;
  }
  return output;
}

const std::vector<std::pair<std::string, std::string>>& Snippets() {
  static const std::vector<std::pair<std::string, std::string>> snippets = {
      {"quotes", "data_x\n_a 'it's'\n_b \"say \"hi\"\"\n_c 'x'y' 'z'\t\"\"\n"},
      {"quote closed at the end", "data_x\n_a 'abc'"},
      {"quote open at a line end", "data_x\n_a 'abc\n_b 1\n"},
      {"text fields", "data_x\n_t\n;line one\nline two\n; rest 1\n_u ;not;field\n_v\n;\n;\n"},
      {"text field in CR LF lines", "data_x\r\n_t\r\n;a\r\nb\r\n;\r\n_u 1\r\n"},
      {"text field in CR lines", "data_x\r_t\r;a\rb\r\r;z\r"},
      {"text field before data_", "_a\n;x\n;\n"},
      {"text field after an empty data_", "data_\n_a\n;x\n;\n"},
      {"text field without its end", "data_x\n_a\n;abc\ndef\n"},
      {"line ends", "data_x\r_a 1\r\n_b 2\n\n_c 3\r\r\n_d 4"},
      {"comments", "# c\ndata_x # trailing\n_a 1 # x\r\n_b#no 2\n#a\r\n#b\r_c 3\n#last"},
      {"keywords in any case", "DATA_x\nLoop_\n_a\n1 2\nSTOP_\nGlobal_\nsave_f\nSAVE_\ndata_\nglobal_x loop_y stop\n"},
      {"brackets", "data_x\n_a [1 2]\n_b x]y [\n"},
      {"other bytes", "data_x\n_a \x0bv\x0c \xe9t\xe9 \x01\n"},
      {"value at the end", "data_x\n_a v"},
  };
  return snippets;
}

TEST(CIFTokenizerTest, TokenStreamsEqualTheModel) {
  TestSupport::TempDir dir;
  for (const auto& [what, text] : Snippets()) {
    SCOPED_TRACE(what);
    const fs::path path = dir / "snippet.cif";
    TestSupport::WriteFileBytes(path, text);
    EXPECT_EQ(Tokens(text), Model("tokens " + TestSupport::ShellQuote(path.string())));
  }
}

TEST(CIFTokenizerTest, FastSkipFindsLowerCaseKeywordsAtLineStartsOnly) {
  const std::vector<std::pair<std::string, std::string>> snippets = {
      {"keywords", "data_x\n_a.b 1\nloop_\n_c.d\nx\nloop_x\nLOOP_\n  loop_\nstop_\nSTOP_\nsave_f\nglobal_\n"
                   "_e 2\ndata_y\nloop_"},
      {"text fields", "data_x\n;abc\nloop_\n;b\nloop_ \n;\n_a 1\nloop_\n"},
      {"line ends", "data_x\r\n_a 1\r\n\r\nloop_\r\n_b\r\rloop_\tx\rstop_\n"},
      {"text field without its end", "data_x\n;abc\nloop_\n"},
      {"text field closed at the end", "data_x\n;abc\n;"},
  };
  TestSupport::TempDir dir;
  for (const auto& [what, text] : snippets) {
    for (const int names : {0, 1}) {
      SCOPED_TRACE(what + (names ? " stopping at data names" : ""));
      const fs::path path = dir / "snippet.cif";
      TestSupport::WriteFileBytes(path, text);
      EXPECT_EQ(Tokens(text, names),
                Model("skip " + TestSupport::ShellQuote(path.string()) + " " + std::to_string(names)));
    }
  }
}

TEST(CIFTokenizerTest, ErrorsNameTheirLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"data_x\n\n_a 'abc", "unterminated string near line 3"},
      {"data_x\n_a\n;abc\ndef\n", "incomplete multiline data value near line 3"},
      {"\n\n;x\n;\n", "string outside of data block near line 3"},
  };
  for (const auto& [text, message] : cases) {
    CIFParser parser(text.c_str());
    parser.SetCapture(true);
    try {
      for (int i = 0; i < 100; ++i) {
        parser.NextToken();
        if (parser.GetToken().kind == CIFTokenKind::DataBlock) parser.SetDataBlockName("x");
      }
      ADD_FAILURE() << "no error for " << text;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
  CIFParser parser("a\nb\n");
  parser.NextToken();
  parser.NextToken();
  EXPECT_EQ(std::string(parser.MakeError("custom").what()), "custom near line 2");
  EXPECT_EQ(std::string(parser.MakeError("custom", 7).what()), "custom near line 7");
  EXPECT_EQ(parser.GetBytesConsumed(), 3u);
}

TEST(CIFTokenizerTest, ValuesOfBiopythonsFilesEqualGemmis) {
  const std::vector<std::string> files = {
      "1A7G.cif.gz", "1A8O.cif.gz", "1AS5.cif.gz", "1LCD.cif.gz", "1MOM_min.cif", "1SSU_mod.cif",
      "2BEG.cif.gz", "2OFG.cif.gz", "2XHE.cif.gz", "3JQH.cif.gz", "4CUP.cif.gz",  "4Q9R_min.cif",
      "4ZHL.cif.gz", "6WQA.cif.gz", "7CFN.cif.gz", "7CFN_aligned.cif.gz",
  };
  TestSupport::TempDir dir;
  std::string arguments = "items";
  std::string expected;
  std::vector<std::string> texts;
  for (const std::string& name : files) {
    const bool gzipped = name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0;
    const fs::path path = dir / (gzipped ? name.substr(0, name.size() - 3) : name);
    ASSERT_EQ(TestSupport::RunCommand((gzipped ? "gzip -dc " : "cat ") + TestSupport::ShellQuote(k_biopython + name) +
                                      " > " + TestSupport::ShellQuote(path.string())),
              0);
    arguments += " " + TestSupport::ShellQuote(path.string());
    texts.push_back(TestSupport::ReadFileBytes(path));
  }
  const std::string model = Model(arguments);
  std::string read;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const bool gzipped = files[i].size() > 3 && files[i].compare(files[i].size() - 3, 3, ".gz") == 0;
    read += "file\t" + (dir / (gzipped ? files[i].substr(0, files[i].size() - 3) : files[i])).string() + "\n";
    read += Items(texts[i]);
  }
  EXPECT_EQ(read, model);
}

// It starts without data_: ours reads it, gemmi refuses it; gemmi reads it
// once a data_ line comes first, with the same values.
TEST(CIFTokenizerTest, FileWithoutDataBlockIsReadAsGemmiReadsItWithOne) {
  TestSupport::TempDir dir;
  const fs::path original = dir / "a_structure.cif";
  ASSERT_EQ(TestSupport::RunCommand("gzip -dc " + TestSupport::ShellQuote(k_biopython + "a_structure.cif.gz") + " > " +
                                    TestSupport::ShellQuote(original.string())),
            0);
  int status = 0;
  Model("items " + TestSupport::ShellQuote(original.string()), &status);
  EXPECT_NE(status, 0) << "gemmi reads it";
  const std::string text = TestSupport::ReadFileBytes(original);
  const fs::path prefixed = dir / "prefixed.cif";
  TestSupport::WriteFileBytes(prefixed, "data_x\n" + text);
  std::string model = Model("items " + TestSupport::ShellQuote(prefixed.string()));
  model.erase(0, model.find('\n') + 1);
  EXPECT_EQ(Items(text), model);
}

TEST(CIFTokenizerTest, NumbersReadAsTheirCases) {
  const std::pair<const char*, double> floats[] = {
      {"1.5e-3", 0.0015}, {"-2.50", -2.5}, {"1e+2", 100.0},  {"12(3)", 12.0},   {"0", 0.0},
      {"3.", 3.0},        {".5", 0.5},     {"1.2.3", 1.23},   {"7A", 7.0},      {"2E3", 2000.0},
      {"1e-12", 1e-12},   {"123456789.25", 123456789.25},     {"-0.001", -0.001},
  };
  for (const auto& [text, value] : floats) EXPECT_DOUBLE_EQ(CIFParser::ParseCIFFloat(text), value) << text;
  for (const char* text : {"+1", "?", ".", "", "-", "e5"}) {
    EXPECT_TRUE(std::isnan(CIFParser::ParseCIFFloat(text))) << text;
  }

  const std::pair<const char*, std::int64_t> integers[] = {
      {"-12", -12}, {"7A", 7}, {"?", 0}, {"", 0}, {"2147483647", 2147483647}, {"-2147483648", -2147483648LL},
      {"42.9", 42}, {"+3", 0},
  };
  for (const auto& [text, value] : integers) EXPECT_EQ(CIFParser::ParseCIFInteger(text), value) << text;
}

// Digit strings longer than the accumulators hold saturate instead of
// overflowing.
TEST(CIFTokenizerTest, LongNumbersSaturate) {
  const std::string twentyNines(20, '9');
  EXPECT_NEAR(CIFParser::ParseCIFFloat(twentyNines.c_str()) / 1e20, 1.0, 1e-12);
  const std::string longMantissa = "1234567890123456789012345678901234567890";
  EXPECT_NEAR(CIFParser::ParseCIFFloat(longMantissa.c_str()) / 1.2345678901234567890e39, 1.0, 1e-12);
  const std::string longFraction = "0." + std::string(30, '3');
  EXPECT_NEAR(CIFParser::ParseCIFFloat(longFraction.c_str()), 1.0 / 3.0, 1e-15);
  EXPECT_EQ(CIFParser::ParseCIFFloat("1e99999999999999"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(CIFParser::ParseCIFFloat("-1e99999999999999"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(CIFParser::ParseCIFFloat("1e-99999999999999"), 0.0);
  EXPECT_EQ(CIFParser::ParseCIFInteger("99999999999999999999"), 2147483647);
  EXPECT_EQ(CIFParser::ParseCIFInteger("-99999999999999999999"), -2147483648LL);
  EXPECT_EQ(CIFParser::ParseCIFInteger("2147483648"), 2147483647);
}

TEST(CIFTokenizerTest, ValueConversions) {
  EXPECT_TRUE(CIFParser::ParseYesFlag("yes"));
  EXPECT_TRUE(CIFParser::ParseYesFlag("Y"));
  EXPECT_FALSE(CIFParser::ParseYesFlag("no"));
  EXPECT_FALSE(CIFParser::ParseYesFlag(""));
  const std::string words = " atom_site\tatom_site_anisotrop\n\x0b\x0cx\r";
  EXPECT_EQ(CIFParser::SplitWords(words.data(), words.data() + words.size()),
            (std::vector<std::string>{"atom_site", "atom_site_anisotrop", "x"}));
  const std::string range = "abc def";
  EXPECT_EQ(CIFParser::CopyValue(range.data(), range.data() + 3), "abc");
  EXPECT_EQ(CIFParser::ParseFloat("4.007 rest"), 4.007f);
  EXPECT_EQ(CIFParser::ParseFloat("-12.5e1x"), -125.0f);
  EXPECT_EQ(CIFParser::ParseFloat("?"), 0.0f);
  EXPECT_EQ(CIFParser::ParseFloat("1e99"), std::numeric_limits<float>::infinity());
  for (int kind = 0; kind <= 10; ++kind) EXPECT_NE(GetCIFTokenKindName(static_cast<CIFTokenKind>(kind)), nullptr);
  EXPECT_STREQ(GetCIFTokenKindName(CIFTokenKind::StartOfInput), "Start of intput");
  EXPECT_STREQ(GetCIFTokenKindName(CIFTokenKind::RightBracket), "unquoted right square brecket");
}

}  // namespace
