// The CIF tokenizer against a model of its rules (scripts/cif_tokens.py) on
// hand-written snippets, and the values of every data item of Biopython's
// .cif files against gemmi.cif's reading of the same text; the number
// conversions over their cases and beyond the ranges they accumulate in.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/pdbmanager/cifparser.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;

// Tests that read from this directory assert that each file unpacks with exit code 0, so a machine
// without it gets a failure and not a skip.
const std::string k_biopython = "/usr/share/doc/python-biopython-doc/Tests/PDB/";

// Keeps a token on one line, so that tab and newline can serve as separators in the dumps.
// Doubling the backslash keeps a backslash followed by n distinct from a real newline. Bytes
// outside the four cases pass through unchanged, and an empty range gives an empty string.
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
      // A negative skip reads every token with NextToken. 0 and 1 take the fast skip instead, and
      // 1 also makes it stop at data names.
      if (skip < 0) {
        parser.NextToken();
      } else {
        parser.SkipToNextKeyword(skip == 1);
      }
      const CIFToken& token = parser.GetToken();
      // This has to happen before the next read: without a block name the tokenizer refuses a text
      // field with "string outside of data block".
      if (token.kind == CIFTokenKind::DataBlock) parser.SetDataBlockName(std::string(token.begin, token.end));
      // One line per token: kind name, line number, escaped text. The kind names are part of what
      // is compared, so a renamed kind must be renamed in the script's output too. At the end of
      // input the token's range is left unread and the text is empty.
      out += std::string(GetCIFTokenKindName(token.kind)) + "\t" + std::to_string(parser.GetLine()) + "\t" +
             (token.kind == CIFTokenKind::EndOfInput ? "" : Escape(token.begin, token.end)) + "\n";
      if (token.kind == CIFTokenKind::EndOfInput) break;
    }
  } catch (const std::runtime_error& error) {
    // The tokens read before the error stay in the result and the message becomes its last line,
    // so a comparison also checks how far the tokenizer got.
    out += std::string("error\t") + error.what() + "\n";
  }
  return out;
}

// Every data item as "name<TAB>value", loops row by row.
std::string Items(const std::string& text) {
  CIFParser parser(text.c_str());
  parser.SetCapture(true);
  std::string out;
  // Reading one token ahead sets up the rule of the loop below: each branch starts with its token
  // current and leaves the first token it did not use as the current one.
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
      // Values are dealt to the names in turn. With two names, i = 0, 1, 2, 3 picks names 0, 1, 0,
      // 1, which is row order. A header followed by no values adds nothing to the output.
      for (std::size_t i = 0; parser.GetToken().kind == CIFTokenKind::Value; ++i) {
        out += names.at(i % names.size()) + "\t" + Escape(parser.GetToken().begin, parser.GetToken().end) + "\n";
        parser.NextToken();
      }
    } else if (token.kind == CIFTokenKind::DataName) {
      // The name is copied while its token is current, because after NextToken the parser's token
      // is the value.
      const std::string name(token.begin, token.end);
      parser.NextToken();
      // A non-fatal check: on a mismatch the failure is recorded, whatever token came is written
      // as the value, and reading goes on.
      EXPECT_EQ(parser.GetToken().kind, CIFTokenKind::Value) << name << " near line " << parser.GetLine();
      out += name + "\t" + Escape(parser.GetToken().begin, parser.GetToken().end) + "\n";
      parser.NextToken();
    } else {
      // Stepping past the unexpected token after recording the failure keeps the loop moving
      // towards the end of input.
      ADD_FAILURE() << GetCIFTokenKindName(token.kind) << " near line " << parser.GetLine();
      parser.NextToken();
    }
  }
  return out;
}

// Runs the script and returns its standard output. Arguments go to the shell as they are, so
// callers quote their paths first. Without a status pointer a nonzero exit code fails the test;
// with one, the caller judges the code and the script's error output is discarded.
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

// Each entry is a name for the failure trace and the text to tokenize. No expected tokens are
// written here, because the model supplies them; a new case needs only a name and a text.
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
    // The parser gets the string and the model gets the file, so the bytes must match exactly,
    // lone CRs included. The same path is overwritten for each snippet.
    TestSupport::WriteFileBytes(path, text);
    EXPECT_EQ(Tokens(text), Model("tokens " + TestSupport::ShellQuote(path.string())));
  }
}

TEST(CIFTokenizerTest, FastSkipFindsLowerCaseKeywordsAtLineStartsOnly) {
  // The snippets mix real keywords with near misses: upper case, indented, followed by further
  // letters, or standing inside a text field. CR and CR LF line ends check what counts as the
  // start of a line.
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
    // The same number goes to Tokens as its skip argument and to the script as its last argument,
    // so both sides run in the same mode.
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
      // The bound keeps the test from running forever if the expected error does not come; each
      // input holds far fewer than 100 tokens.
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
    // The .gz ending decides both how the file is unpacked and its name in the temporary
    // directory: 1A7G.cif.gz becomes 1A7G.cif, while 1MOM_min.cif keeps its name.
    const bool gzipped = name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0;
    const fs::path path = dir / (gzipped ? name.substr(0, name.size() - 3) : name);
    ASSERT_EQ(TestSupport::RunCommand((gzipped ? "gzip -dc " : "cat ") + TestSupport::ShellQuote(k_biopython + name) +
                                      " > " + TestSupport::ShellQuote(path.string())),
              0);
    // The paths are gathered so that one run of the script covers all the files. Its output
    // follows the order of the arguments, which is the order the texts are stored in.
    arguments += " " + TestSupport::ShellQuote(path.string());
    texts.push_back(TestSupport::ReadFileBytes(path));
  }
  const std::string model = Model(arguments);
  std::string read;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const bool gzipped = files[i].size() > 3 && files[i].compare(files[i].size() - 3, 3, ".gz") == 0;
    // Rebuilds the heading line that the script prints before each file's items. The path must be
    // formed exactly as in the loop above, since the script prints the path it was given.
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
  // Only the exit code matters here, so the output is dropped. Passing a status pointer also stops
  // Model from counting the expected refusal as a failure.
  Model("items " + TestSupport::ShellQuote(original.string()), &status);
  EXPECT_NE(status, 0) << "gemmi reads it";
  const std::string text = TestSupport::ReadFileBytes(original);
  const fs::path prefixed = dir / "prefixed.cif";
  // The added line shifts the line numbers by one, which does no harm because the items output
  // holds only names and values.
  TestSupport::WriteFileBytes(prefixed, "data_x\n" + text);
  std::string model = Model("items " + TestSupport::ShellQuote(prefixed.string()));
  // Drops the script's heading line, which names the file and has no counterpart in what Items
  // returns for a single text.
  model.erase(0, model.find('\n') + 1);
  EXPECT_EQ(Items(text), model);
}

TEST(CIFTokenizerTest, NumbersReadAsTheirCases) {
  // Reading stops at the first character that cannot continue the number, so 12(3) loses its
  // bracketed part and 7A gives 7. A second point does not stop it: 1.2.3 reads as 1.23.
  const std::pair<const char*, double> floats[] = {
      {"1.5e-3", 0.0015}, {"-2.50", -2.5}, {"1e+2", 100.0},  {"12(3)", 12.0},   {"0", 0.0},
      {"3.", 3.0},        {".5", 0.5},     {"1.2.3", 1.23},   {"7A", 7.0},      {"2E3", 2000.0},
      {"1e-12", 1e-12},   {"123456789.25", 123456789.25},     {"-0.001", -0.001},
  };
  for (const auto& [text, value] : floats) EXPECT_DOUBLE_EQ(CIFParser::ParseCIFFloat(text), value) << text;
  // Text that does not start a number gives NaN, which callers can tell from a real 0. A leading
  // plus sign counts as such text, and so does an exponent without digits before it.
  for (const char* text : {"+1", "?", ".", "", "-", "e5"}) {
    EXPECT_TRUE(std::isnan(CIFParser::ParseCIFFloat(text))) << text;
  }

  // Integers have no NaN, so a question mark, empty text and +3 all give 0, the same as a real
  // zero. A fraction is cut off and not rounded: 42.9 gives 42.
  const std::pair<const char*, std::int64_t> integers[] = {
      {"-12", -12}, {"7A", 7}, {"?", 0}, {"", 0}, {"2147483647", 2147483647}, {"-2147483648", -2147483648LL},
      {"42.9", 42}, {"+3", 0},
  };
  for (const auto& [text, value] : integers) EXPECT_EQ(CIFParser::ParseCIFInteger(text), value) << text;
}

// Digit strings longer than the accumulators hold saturate instead of
// overflowing.
TEST(CIFTokenizerTest, LongNumbersSaturate) {
  // Twenty nines make 10^20 - 1, more than an unsigned 64-bit integer can hold (about 1.8 *
  // 10^19). Dividing by the expected size turns the check into a relative error.
  const std::string twentyNines(20, '9');
  EXPECT_NEAR(CIFParser::ParseCIFFloat(twentyNines.c_str()) / 1e20, 1.0, 1e-12);
  // Forty digits, so the value is about 1.23 * 10^39. Digits beyond the accumulator's precision
  // may be lost, but each must still count towards the power of ten.
  const std::string longMantissa = "1234567890123456789012345678901234567890";
  EXPECT_NEAR(CIFParser::ParseCIFFloat(longMantissa.c_str()) / 1.2345678901234567890e39, 1.0, 1e-12);
  const std::string longFraction = "0." + std::string(30, '3');
  EXPECT_NEAR(CIFParser::ParseCIFFloat(longFraction.c_str()), 1.0 / 3.0, 1e-15);
  // The exponent itself is too large for a 32-bit integer. It must end in infinity with the
  // mantissa's sign, or in 0 when the exponent is negative, and must not wrap round to some
  // ordinary power.
  EXPECT_EQ(CIFParser::ParseCIFFloat("1e99999999999999"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(CIFParser::ParseCIFFloat("-1e99999999999999"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(CIFParser::ParseCIFFloat("1e-99999999999999"), 0.0);
  // The result is clamped to the 32-bit range at both ends. 2147483648 is one past the upper end
  // and comes back as 2147483647.
  EXPECT_EQ(CIFParser::ParseCIFInteger("99999999999999999999"), 2147483647);
  EXPECT_EQ(CIFParser::ParseCIFInteger("-99999999999999999999"), -2147483648LL);
  EXPECT_EQ(CIFParser::ParseCIFInteger("2147483648"), 2147483647);
}

TEST(CIFTokenizerTest, ValueConversions) {
  EXPECT_TRUE(CIFParser::ParseYesFlag("yes"));
  EXPECT_TRUE(CIFParser::ParseYesFlag("Y"));
  EXPECT_FALSE(CIFParser::ParseYesFlag("no"));
  EXPECT_FALSE(CIFParser::ParseYesFlag(""));
  // Space, tab, newline, vertical tab, form feed and carriage return all separate words. Leading,
  // trailing and repeated separators produce no empty words.
  const std::string words = " atom_site\tatom_site_anisotrop\n\x0b\x0cx\r";
  EXPECT_EQ(CIFParser::SplitWords(words.data(), words.data() + words.size()),
            (std::vector<std::string>{"atom_site", "atom_site_anisotrop", "x"}));
  const std::string range = "abc def";
  EXPECT_EQ(CIFParser::CopyValue(range.data(), range.data() + 3), "abc");
  // ParseFloat also stops at the first character that does not fit, but unlike ParseCIFFloat it
  // gives 0 for a question mark. A value beyond the range of float becomes infinity.
  EXPECT_EQ(CIFParser::ParseFloat("4.007 rest"), 4.007f);
  EXPECT_EQ(CIFParser::ParseFloat("-12.5e1x"), -125.0f);
  EXPECT_EQ(CIFParser::ParseFloat("?"), 0.0f);
  EXPECT_EQ(CIFParser::ParseFloat("1e99"), std::numeric_limits<float>::infinity());
  for (int kind = 0; kind <= 10; ++kind) EXPECT_NE(GetCIFTokenKindName(static_cast<CIFTokenKind>(kind)), nullptr);
  EXPECT_STREQ(GetCIFTokenKindName(CIFTokenKind::StartOfInput), "Start of intput");
  EXPECT_STREQ(GetCIFTokenKindName(CIFTokenKind::RightBracket), "unquoted right square brecket");
}

}  // namespace

// The category machinery: a parser whose callbacks record what they read.
class RecordingParser : public CIFParser {
 public:
  // Each registered category's callback reads the named items (optional)
  // and records "category: v1|v2;" for each row.
  void Want(const std::string& category, const std::vector<std::string>& items,
            const std::vector<std::string>& dependencies = {}) {
    // The callback runs later, inside Parse, so it holds its own copies of category and items. It
    // also holds this, so the parser must stay at the same address for as long as it is used.
    RegisterCategory(
        category,
        [this, category, items] {
          std::vector<std::string> row(items.size(), "-");
          std::vector<CIFColumnBinding> bindings(items.size());
          for (std::size_t i = 0; i < items.size(); ++i) {
            // Passing false makes a missing column acceptable: nothing is bound for it and its
            // field keeps the dash.
            bindings[i].column = GetColumnIndex(items[i], false);
            bindings[i].range = [&row, i](const char* begin, const char* end) { row[i] = std::string(begin, end); };
          }
          log += category + ":";
          // The space is written with the first row only, so a category delivered without rows
          // logs "t:" and one with a row logs "t: 1|-|-;".
          for (bool first = true; ReadRow(bindings); first = false) {
            if (first) log += " ";
            for (std::size_t i = 0; i < row.size(); ++i) log += (i ? "|" : "") + row[i];
            log += ";";
            // Back to dashes, because a binding that is not called for the next row would
            // otherwise leave this row's value in place.
            row.assign(items.size(), "-");
          }
          log += "\n";
          // Runs while the outer Parse is still in progress, which is what the nested parse test
          // relies on.
          if (afterRead) afterRead();
        },
        dependencies);
  }
  using CIFParser::IsPDBxStyling;
  std::string log;
  std::function<void()> afterRead;
};

// Returns an empty string when the parse succeeds. It catches std::exception, so logic errors are
// reported as text as well as runtime errors.
std::string ErrorOf(RecordingParser& parser, const std::string& text) {
  try {
    parser.Parse(text.c_str());
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

TEST(CIFCategoryTest, SyntaxErrorsNameTheirLine) {
  struct Case {
    const char* what;
    const char* text;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"loop_ then a value", "data_x\nloop_\n1 2\n", "expected data name after loop_, not data value near line 3"},
      {"two categories in a loop", "data_x\nloop_\n_a.x\n_b.y\n1 2\n",
       "loop_ may only be for one category near line 4"},
      {"case differs in a loop", "data_x\nloop_\n_a.x\n_A.y\n1 2\n", "loop_ may only be for one category near line 4"},
      {"dot then underscore", "data_x\nloop_\n_a.x\n_a_y\n1 2\n", "loop_ may only be for one category near line 4"},
      {"short row before a name", "data_x\nloop_\n_t.a\n_t.b\n_t.c\n1 2 3\n4 5\n_z.q 1\n",
       "not enough data values, found data name near line 8"},
      {"item without a value", "data_x\n_t.a\n_t.b 1\n",
       "expected data value after data name, not data name near line 3"},
      {"value outside", "data_x\n_u.a 1\n2\n", "unexpected data value near line 3"},
      {"stop_", "data_x\nstop_\n", "unexpected stop_ keyword near line 2"},
      {"bracket", "data_x\n[\n", "left square bracket is illegal outside of quotes in CIF 1.1 near line 2"},
      {"closing bracket", "data_x\n]\n", "right square bracket is illegal outside of quotes in CIF 1.1 near line 2"},
      {"save_", "data_x\nsave_frame\n", "unexpected save_ keyword near line 2"},
      {"global_", "data_x\n_t.a 1\nglobal_\n", "unexpected global_ keyword near line 3"},
      {"text field never closed", "data_x\n_t.a\n;open\nmore\n", "incomplete multiline data value near line 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingParser parser;
    parser.Want("t", {"a", "b", "c"});
    EXPECT_EQ(ErrorOf(parser, c.text), c.error);
    // The parse is over: the parser takes the next input.
    EXPECT_EQ(ErrorOf(parser, "data_y\n_t.a 7\n"), "");
  }
}

TEST(CIFCategoryTest, RowsReachTheirBindingsInTheFilesOrder) {
  struct Case {
    const char* what;
    const char* text;
    const char* log;
  };
  // In the first case the columns are B, a, zz and the wanted items a, b, c. The row 1 'two words'
  // 3 therefore gives a = two words and b = 1, zz is ignored and c keeps its dash. A question mark
  // arrives as text, not as a missing value. Once another category has come between, later items
  // of t in the same block are dropped, as the _t_b case shows.
  const std::vector<Case> cases = {
      {"loop, items by any case, absent item passed over",
       "data_x\nloop_\n_t.B\n_t.a\n_t.zz\n1 'two words' 3\n4 ? 6\n", "t: two words|1|-;?|4|-;\n"},
      {"single items", "data_x\n_t.a 1\n_t.b \"q q\"\n_u.a 3\n", "t: 1|q q|-;\n"},
      {"undotted items", "data_x\n_t_a 1\n_t_b 2\n", "t: 1|2|-;\n"},
      {"a category is delivered once per block", "data_x\n_t_a 1\n_u.a 2\n_t_b 3\n", "t: 1|-|-;\n"},
      {"again in the next block", "data_x\n_t.a 1\ndata_y\n_t.a 2\n", "t: 1|-|-;\nt: 2|-|-;\n"},
      {"text field value", "data_x\n_t.a\n;line one\nline two\n;\n", "t: line one\nline two|-|-;\n"},
      {"no rows after a header", "data_x\nloop_\n_t.a\n_t.b\n", "t:\n"},
      {"other categories passed over", "data_x\nloop_\n_o.a\n1\n2\n_t.b 5\nloop_\n_p.q\nz\n", "t: -|5|-;\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingParser parser;
    parser.Want("t", {"a", "b", "c"});
    EXPECT_EQ(ErrorOf(parser, c.text), "");
    EXPECT_EQ(parser.log, c.log);
  }
}

TEST(CIFCategoryTest, ADependentCategoryWaitsForTheEndOfItsBlock) {
  RecordingParser parser;
  parser.Want("base", {"v"});
  // Dependencies match without regard to case, so BASE finds base, which has to be registered
  // first. In both blocks late comes first in the text but second in the log, and its two rows 1
  // and 2 are kept until then.
  parser.Want("late", {"v"}, {"BASE"});
  EXPECT_EQ(ErrorOf(parser, "data_x\nloop_\n_late.v\n1\n2\n_base.v 3\ndata_y\n_late.v 4\n_base.v 5\n"), "");
  EXPECT_EQ(parser.log, "base: 3;\nlate: 1;2;\nbase: 5;\nlate: 4;\n");
}

TEST(CIFCategoryTest, RegistrationErrors) {
  RecordingParser parser;
  try {
    parser.RegisterCategory("Dep", [] {}, {"Absent"});
    ADD_FAILURE() << "no error";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Reference to unregistered dependency 'Absent' in category 'Dep'");
  }
  try {
    // A refused registration leaves the name free: t is registered again below and its callback
    // runs.
    parser.RegisterCategory("t", nullptr);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "missing category callback");
  }
  // The first registration of a name is kept.
  parser.Want("t", {"a"});
  // T counts as the same name as t, so this call changes nothing. Had it replaced the first, the
  // log would read "T: 2;".
  parser.Want("T", {"b"});
  EXPECT_EQ(ErrorOf(parser, "data_x\n_t.a 1\n_t.b 2\n"), "");
  EXPECT_EQ(parser.log, "t: 1;\n");
}

TEST(CIFCategoryTest, ANestedParseIsRefusedAndTheOuterParseGoesOn) {
  RecordingParser parser;
  parser.Want("t", {"a"});
  std::string nested;
  parser.afterRead = [&] { nested = ErrorOf(parser, "data_z\n"); };
  EXPECT_EQ(ErrorOf(parser, "data_x\n_t.a 1\n_u.a 2\n"), "");
  EXPECT_EQ(nested, "Already parsing near line 3");
  EXPECT_EQ(parser.log, "t: 1;\n");
}

TEST(CIFCategoryTest, AuditCategoriesSwitchTheFastPaths) {
  struct Case {
    const char* what;
    const char* text;
    bool styling;
  };
  // Styling needs both the dictionary name and a recent enough version; 4.0 is too old and 5.3 is
  // enough. A later audit_syntax category without its flag turns styling off again, while the flag
  // alone turns it on without any audit_conform.
  const std::vector<Case> cases = {
      {"version 4.0", "data_x\n_audit_conform.dict_name mmcif_pdbx.dic\n_audit_conform.dict_version 4.0\n", false},
      {"version 5.3", "data_x\n_audit_conform.dict_name mmcif_pdbx.dic\n_audit_conform.dict_version 5.3\n", true},
      {"another dictionary", "data_x\n_audit_conform.dict_name mmcif_std.dic\n_audit_conform.dict_version 5.3\n",
       false},
      {"then audit_syntax without the flag",
       "data_x\n_audit_conform.dict_name mmcif_pdbx.dic\n_audit_conform.dict_version 5.3\n"
       "_audit_syntax.fixed_width atom_site\n",
       false},
      {"audit_syntax with the flag", "data_x\n_audit_syntax.case_sensitive_flag Y\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingParser parser;
    parser.RegisterAuditCategories();
    EXPECT_EQ(ErrorOf(parser, c.text), "");
    EXPECT_EQ(parser.IsPDBxStyling(), c.styling);
  }
}

// The fixed-width path against the same rows read value by value.
TEST(CIFCategoryTest, FixedWidthRowsReadAsTheTokenizerReadsThem) {
  // Switches styling on and ends with loop_, so each case below starts directly with its data
  // names.
  const std::string audit =
      "data_x\n_audit_conform.dict_name mmcif_pdbx.dic\n_audit_conform.dict_version 5.3\n#\nloop_\n";
  struct Case {
    const char* what;
    std::string loop;
    const char* log;
  };
  // The first two cases have rows of 12 characters each. In the first the last column starts at
  // offset 9 in both rows; in the second it moves to offset 5 in the second row, so equal length
  // alone does not prove that the columns line up.
  const std::vector<Case> cases = {
      {"aligned rows", "_atom_site.a\n_atom_site.b\n_atom_site.c\n1  'x y' 3.5\n22 z     4.0\n#\n",
       "atom_site: 1|x y|3.5;22|z|4.0;\n"},
      {"rows of one length, re-spaced", "_atom_site.a\n_atom_site.b\n_atom_site.c\n1  'x y' 3.5\n22 z 4.0    \n#\n",
       "atom_site: 1|x y|3.5;22|z|4.0;\n"},
      {"rows of other lengths", "_atom_site.a\n_atom_site.b\n_atom_site.c\n1  'x y' 3.5\n22 z     4\n#\n",
       "atom_site: 1|x y|3.5;22|z|4;\n"},
      {"first row on two lines", "_atom_site.a\n_atom_site.b\n_atom_site.c\n1 2\n3\n44 55 66\n#\n",
       "atom_site: 1|2|3;44|55|66;\n"},
      {"last row ends the input", "_atom_site.a\n_atom_site.b\n1 2\n3 4", "atom_site: 1|2|-;3|4|-;\n"},
      {"last row ends the input after its line end", "_atom_site.a\n_atom_site.b\n1 2\n3 4\n",
       "atom_site: 1|2|-;3|4|-;\n"},
      {"a row of another length", "_atom_site.a\n_atom_site.b\n1 2\n33 44\n5 6\n#\n",
       "atom_site: 1|2|-;33|44|-;5|6|-;\n"},
      {"a shorter row", "_atom_site.a\n_atom_site.b\n11 22\n3 4\n#\n", "atom_site: 11|22|-;3|4|-;\n"},
      {"a text field starts the first row", "_atom_site.a\n_atom_site.b\n;t\n;\n2\n3 4\n#\n",
       "atom_site: t|2|-;3|4|-;\n"},
      {"a text field after a comment line", "_atom_site.a\n_atom_site.b\n1 2\n#\n;t\n;\n5\n",
       "atom_site: 1|2|-;t|5|-;\n"},
      {"rows then a data name", "_atom_site.a\n_atom_site.b\n1 2\n3 4\n_o.x 5\n", "atom_site: 1|2|-;3|4|-;\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = audit + c.loop;
    RecordingParser parser;
    parser.RegisterAuditCategories();
    parser.Want("atom_site", {"a", "b", "c"});
    EXPECT_EQ(ErrorOf(parser, text), "");
    // Without this check the comparison below could pass with both parsers reading value by value.
    EXPECT_TRUE(parser.IsPDBxStyling());
    const std::string expected = c.log;
    // The same without the fast paths.
    RecordingParser plain;
    // With no audit categories registered, the audit lines are passed over and styling stays off,
    // so this parser reads the same text through the tokenizer.
    plain.Want("atom_site", {"a", "b", "c"});
    EXPECT_EQ(ErrorOf(plain, text), "");
    EXPECT_EQ(parser.log, plain.log);
    // The hand-written log catches a mistake that both ways of reading share, which comparing them
    // with each other would not show.
    EXPECT_EQ(parser.log, expected);
  }
}
