/*
 * Turns a list of text operations into a JSON session, runs it through an external script and
 * hands back the results for comparison with the engine. A test starts the engine, queues
 * operations on a Session in the order it will perform them, calls Run and indexes the returned
 * Json by operation number. Both sides must see the same fonts, styles, dpi and order, because
 * glyphs take their atlas places as they are first used. The comparison helpers then check runs
 * field by field and atlases byte by byte, and malformed or failed script output surfaces as an
 * exception.
 */
#pragma once
// Shared by the text engine tests: the engine started on the DejaVu faces of
// the build's data.vf, and the FreeType model of scripts/text_oracle.py run
// on the same session (its results are JSON, read by the small reader
// below).
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "support/dataarchive.h"
#include "support/testfiles.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/glyphcache.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftextengine/textmesh.h"
#include "vfframework/vftextengine/textpipeline.h"

namespace TextTestSupport {

// --- a JSON reader for the oracle's output -----------------------------
struct Json {
  // Says which of the members below holds the value; the others keep their defaults. A
  // default-built Json is therefore already a valid null.
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool boolean = false;
  double number = 0.0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  // Throws instead of reading out of range, so a result list shorter than the test expects ends
  // the test with a message. The reference points into this value and lives no longer than it
  // does.
  const Json& operator[](std::size_t index) const {
    if (kind != Array || index >= items.size()) throw std::runtime_error("JSON: no item " + std::to_string(index));
    return items[index];
  }
  const Json& operator[](const std::string& key) const {
    const auto found = fields.find(key);
    if (kind != Object || found == fields.end()) throw std::runtime_error("JSON: no field " + key);
    return found->second;
  }
  // Anything that is not an array reports its field count, which is 0 for strings, numbers and
  // null.
  std::size_t size() const { return kind == Array ? items.size() : fields.size(); }
  // Drops any fraction and suits only values that fit an int. Unsigned 32-bit values, such as
  // layout keys, have to be read from number directly.
  int Int() const { return static_cast<int>(number); }
  float Float() const { return static_cast<float>(number); }
};

// A recursive descent parser over one cursor, m_at, which only moves forward. It keeps a reference
// to the text, so the string must outlive the reader.
class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : m_text(text) {}
  // Exactly one value is accepted: after it only white space may follow, so stray output printed
  // behind the JSON is reported rather than ignored.
  Json Read() {
    Json value = Value();
    Space();
    if (m_at != m_text.size()) Fail("trailing text");
    return value;
  }

 private:
  // Never returns, which is why callers carry on without a return of their own after a failed
  // check.
  void Fail(const char* what) const {
    throw std::runtime_error(std::string("JSON: ") + what + " at " + std::to_string(m_at));
  }
  void Space() {
    while (m_at < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_at]))) ++m_at;
  }
  // Skips white space and returns the next character without consuming it. Since it fails at the
  // end of the text, callers can index m_at right after it.
  char Peek() {
    Space();
    if (m_at >= m_text.size()) Fail("unexpected end");
    return m_text[m_at];
  }
  void Take(char c) {
    if (Peek() != c) Fail("unexpected character");
    ++m_at;
  }
  // Matches at the cursor without skipping space, so Value has to call Peek first. Near the end
  // compare sees a shorter piece, which simply does not match, and the cursor moves only on
  // success.
  bool Word(const char* word) {
    const std::string w(word);
    if (m_text.compare(m_at, w.size(), w) != 0) return false;
    m_at += w.size();
    return true;
  }
  // Encodes one code point in one to four bytes: the lead byte carries the length and top bits,
  // each later byte six more bits. U+20AC takes the three-byte branch and gives E2 82 AC.
  static void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  // White space is skipped only before the opening quote. From there the text is read directly
  // instead of through Peek, which would swallow spaces belonging to the string.
  std::string StringBody() {
    Take('"');
    std::string out;
    while (true) {
      if (m_at >= m_text.size()) Fail("unterminated string");
      const char c = m_text[m_at++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      const char e = m_text[m_at++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          std::uint32_t cp = std::stoul(m_text.substr(m_at, 4), nullptr, 16);
          m_at += 4;
          // Characters above U+FFFF arrive as two escapes, each holding ten bits. The cursor is
          // already past the first four digits, so the second escape starts here and spans six
          // characters. D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
          if (cp >= 0xD800 && cp < 0xDC00 && m_text.compare(m_at, 2, "\\u") == 0) {
            const std::uint32_t low = std::stoul(m_text.substr(m_at + 2, 4), nullptr, 16);
            m_at += 6;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, cp);
          break;
        }
        // Covers the escapes that stand for themselves: quote, backslash and slash.
        default: out += e;
      }
    }
  }
  // Picks the branch from the first character and recurses for nested values, leaving the cursor
  // just past the value it read.
  Json Value() {
    Json value;
    const char c = Peek();
    if (c == '{') {
      value.kind = Json::Object;
      ++m_at;
      // The empty object needs its own check because the loop below starts by demanding a key; the
      // empty array is handled likewise.
      if (Peek() == '}') {
        ++m_at;
        return value;
      }
      while (true) {
        const std::string key = StringBody();
        Take(':');
        // When a key occurs twice, the later value replaces the earlier one.
        value.fields[key] = Value();
        if (Peek() == ',') {
          ++m_at;
          continue;
        }
        Take('}');
        return value;
      }
    }
    if (c == '[') {
      value.kind = Json::Array;
      ++m_at;
      if (Peek() == ']') {
        ++m_at;
        return value;
      }
      while (true) {
        value.items.push_back(Value());
        if (Peek() == ',') {
          ++m_at;
          continue;
        }
        Take(']');
        return value;
      }
    }
    if (c == '"') {
      value.kind = Json::String;
      value.text = StringBody();
      return value;
    }
    if (Word("true") || Word("false")) {
      value.kind = Json::Bool;
      // The cursor is now past the word, so its last two letters tell which one matched: "ue" for
      // true, "se" for false.
      value.boolean = m_text[m_at - 1] == 'e' && m_text[m_at - 2] == 'u';
      return value;
    }
    if (Word("null")) return value;
    char* end = nullptr;
    value.kind = Json::Number;
    // strtod finds the end of the number itself and can rely on the terminating 0 of c_str. An end
    // equal to the start means no digits were read, so the character begins no known value.
    value.number = std::strtod(m_text.c_str() + m_at, &end);
    if (end == m_text.c_str() + m_at) Fail("bad value");
    m_at = static_cast<std::size_t>(end - m_text.c_str());
    return value;
  }

  const std::string& m_text;
  std::size_t m_at = 0;
};

// Escapes just quotes and backslashes, which suits paths and style names. Texts under test travel
// through Hex instead.
inline std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Test texts may hold control characters or broken UTF-8 that a JSON string could not carry
// unchanged; as hex digits every byte survives.
inline std::string Hex(const std::string& bytes) { return TestSupport::LowerHex(
    reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()); }

// Reads two digits per byte, so "0aff" becomes the bytes 0A and FF. An odd digit at the end is
// dropped.
inline std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// --- the engine and the oracle on the same fonts and styles -------------
struct StyleDef {
  std::string name;
  int height;
  int stroke;
  int shadow;
};

// What the application's fonts.xml configures, plus a large style used to
// fill the atlas quickly.
inline const std::vector<StyleDef>& Styles() {
  // A style is referred to by its position here, so the order must agree with StyleIndex below.
  // StartEngine and Session both walk the list in this order.
  static const std::vector<StyleDef> styles = {
      {"Small", 12, 0, 0}, {"Default", 16, 0, 0}, {"Outlined", 16, 2, 0}, {"Shadowed", 16, 0, 3}, {"Big", 64, 0, 0},
      // 38 pixels from ascender to descender: centred on a line, it lands
      // half a pixel off the grid unless alignment rounds.
      {"Heading", 32, 0, 0}};
  return styles;
}
enum StyleIndex { k_small = 0, k_default = 1, k_outlined = 2, k_shadowed = 3, k_big = 4, k_heading = 5 };

// The position is the face slot: regular, bold, oblique, bold oblique. The engine's entry and the
// oracle's typeface are filled from the same order.
inline const char* const k_fontFiles[4] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                                           "DejaVuSans-BoldOblique.ttf"};
inline const char* const k_systemFonts = "/usr/share/fonts/truetype/dejavu/";

// A JSON list of operations for the oracle, in the order the test performs
// them on the engine.
class Session {
 public:
  explicit Session(int screenWidth = 256, int screenHeight = 128)
      : m_width(screenWidth), m_height(screenHeight), m_styles(Styles()) {
    for (int slot = 0; slot < 4; ++slot) m_files[slot] = k_fontFiles[slot];
  }
  // Other styles and font files (names in the system's DejaVu folder).
  Session(const std::vector<StyleDef>& styles, const std::string (&files)[4]) : Session() {
    // The delegated constructor has already set the default screen size and files; only styles and
    // files are replaced. An empty file name leaves that slot empty in the session.
    m_styles = styles;
    for (int slot = 0; slot < 4; ++slot) m_files[slot] = files[slot];
  }

  // Each call adds one operation and so one result, whose index is the number of operations queued
  // before it. Returning the session lets calls be chained.
  Session& Op(const std::string& json) {
    m_ops.push_back(json);
    return *this;
  }
  static std::string Colour(const glm::ivec4& c) {
    std::ostringstream out;
    out << "[" << c.x << "," << c.y << "," << c.z << "," << c.w << "]";
    return out.str();
  }
  Session& Layout(const std::string& text, const glm::ivec4& colour, int style, bool local = false) {
    return Op("{\"op\":\"layout\",\"text\":\"" + Hex(text) + "\",\"colour\":" + Colour(colour) +
              ",\"style\":" + std::to_string(style) + ",\"local\":" + (local ? "true" : "false") + "}");
  }
  Session& Measure(const std::string& text, int style) {
    return Op("{\"op\":\"measure\",\"text\":\"" + Hex(text) + "\",\"style\":" + std::to_string(style) + "}");
  }
  Session& Wrap(const std::string& text, int maxWidth, int style) {
    return Op("{\"op\":\"wrap\",\"text\":\"" + Hex(text) + "\",\"maxWidth\":" + std::to_string(maxWidth) +
              ",\"style\":" + std::to_string(style) + "}");
  }
  Session& Build(const std::string& text, const glm::ivec4& colour, int style, const glm::vec2& position, int flags,
                 bool local = false) {
    // The stream writes floats with six significant digits, so a position of 1234.567 would reach
    // the oracle as 1234.57. Short values such as 20 or 0.5 arrive exactly.
    std::ostringstream out;
    out << "{\"op\":\"build\",\"text\":\"" << Hex(text) << "\",\"colour\":" << Colour(colour) << ",\"style\":" << style
        << ",\"position\":[" << position.x << "," << position.y << "],\"flags\":" << flags
        << ",\"local\":" << (local ? "true" : "false") << "}";
    return Op(out.str());
  }
  Session& Key(const std::string& text, const glm::ivec4& colour, int style, int dpi, bool bold, bool italic) {
    return Op("{\"op\":\"key\",\"text\":\"" + Hex(text) + "\",\"colour\":" + Colour(colour) +
              ",\"style\":" + std::to_string(style) + ",\"dpi\":" + std::to_string(dpi) +
              ",\"bold\":" + (bold ? "true" : "false") + ",\"italic\":" + (italic ? "true" : "false") + "}");
  }
  Session& Atlas(const std::string& path) { return Op("{\"op\":\"atlas\",\"path\":" + Quote(path) + "}"); }
  Session& Draw(const std::string& path, const glm::ivec4& background) {
    return Op("{\"op\":\"draw\",\"path\":" + Quote(path) + ",\"background\":" + Colour(background) + "}");
  }

  // Several typefaces, each four paths ("" for an empty slot), instead of
  // the one DejaVu Sans typeface.
  Session& Dpi(int dpi) {
    // Applies to the whole session, whatever the order of calls, and does not touch the engine,
    // which must be given the same resolution separately.
    m_dpi = dpi;
    return *this;
  }
  Session& Typefaces(const std::vector<std::vector<std::string>>& paths) {
    m_typefaces = paths;
    return *this;
  }

  // Runs the oracle; its results, one per operation.
  Json Run(const TestSupport::TempDir& dir, bool noFaces = false) const {
    // The default is a single typeface of four slots, hence the double bracket. With noFaces all
    // four become empty strings.
    std::string typefaces = "[[";
    for (int slot = 0; slot < 4; ++slot) {
      typefaces += (slot ? "," : "") + Quote(noFaces || m_files[slot].empty()
                                                 ? std::string()
                                                 : std::string(k_systemFonts) + m_files[slot]);
    }
    typefaces += "]]";
    // A list given through Typefaces replaces the default entirely, including the effect of
    // noFaces. Its paths are used as given, without the system folder in front.
    if (!m_typefaces.empty()) {
      typefaces = "[";
      for (std::size_t t = 0; t < m_typefaces.size(); ++t) {
        typefaces += (t ? ",[" : "[");
        for (std::size_t slot = 0; slot < m_typefaces[t].size(); ++slot)
          typefaces += (slot ? "," : "") + Quote(m_typefaces[t][slot]);
        typefaces += "]";
      }
      typefaces += "]";
    }
    std::string styles = "[";
    for (std::size_t i = 0; i < m_styles.size(); ++i) {
      const StyleDef& s = m_styles[i];
      // The first bracket is made a std::string because two plain character pointers cannot be
      // added.
      styles += (i ? "," : "") + std::string("[") + Quote(s.name) + "," + std::to_string(s.height) + "," +
                std::to_string(s.stroke) + "," + std::to_string(s.shadow) + "]";
    }
    styles += "]";
    std::string ops = "[";
    for (std::size_t i = 0; i < m_ops.size(); ++i) ops += (i ? ",\n" : "") + m_ops[i];
    ops += "]";
    const std::string session = "{\"typefaces\":" + typefaces + ",\"styles\":" + styles +
                                ",\"dpi\":" + std::to_string(m_dpi) + ",\"screen\":[" + std::to_string(m_width) + "," +
                                std::to_string(m_height) + "],\"ops\":" + ops + "}";
    const auto path = dir / "session.json";
    TestSupport::WriteFileBytes(path, session);
    std::string output;
    const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                                TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/text_oracle.py") +
                                " " + TestSupport::ShellQuote(path.string());
    // A failed script stops the test here, before its partial output could be parsed as results.
    if (TestSupport::RunCommand(command, &output) != 0) throw std::runtime_error("text_oracle.py failed");
    // The result is copied out before the temporary document it belongs to is destroyed.
    return JsonReader(output).Read()["results"];
  }

 private:
  int m_width;
  int m_height;
  int m_dpi = 72;
  std::vector<StyleDef> m_styles;
  std::string m_files[4];
  std::vector<std::vector<std::string>> m_typefaces;
  std::vector<std::string> m_ops;
};

// Mounts data.vf once, (re)starts the engine on the archive's DejaVu faces
// with the styles above, at 72 dpi with the given screen size.
inline void StartEngine(int screenWidth = 256, int screenHeight = 128, bool noFaces = false) {
  // A failed ASSERT leaves only this function, so the caller continues unless it checks for the
  // failure. ASSERT also requires the void return type.
  ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) << "cannot mount " << VOXMIRA_DATA_VF;
  ShaderManager::GetInstance().SetShaderFolder("shaders/");
  TypefaceEntry entry;
  for (int slot = 0; slot < 4; ++slot)
    entry.files[slot] = noFaces ? std::string("fonts/missing.ttf") : std::string("fonts/") + k_fontFiles[slot];
  TextEngine& engine = TextEngine::GetInstance();
  engine.Init({entry});
  for (const StyleDef& style : Styles()) {
    ASSERT_GE(engine.AddFontStyle(style.name, style.height, style.stroke, style.shadow), 0) << style.name;
  }
  // Matches the resolution a Session assumes unless Dpi changes it.
  engine.SetDPI(72, 72);
  engine.SetScreenSize({screenWidth, screenHeight});
}

// The atlas as the GPU holds it: 1024 x 1024 RG bytes, rows from the top.
inline std::string ReadAtlas() {
  const VF::TexturePtr& atlas = TextEngine::GetInstance().GetGlyphCache().GetAtlas();
  // glGetTexImage is not told the buffer's size, so these 2,097,152 bytes must match the atlas's
  // dimensions and its two channels. A current GL context is required.
  std::string bytes(1024u * 1024u * 2u, '\0');
  glBindTexture(GL_TEXTURE_2D, atlas->GetName());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RG, GL_UNSIGNED_BYTE, bytes.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return bytes;
}

// Describes the first texel where two atlases differ ("" when equal).
inline std::string FirstAtlasDifference(const std::string& actual, const std::string& expected) {
  if (actual.size() != expected.size()) return "sizes differ";
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] != expected[i]) {
      // Two bytes make a texel and 1024 texels a row: byte 2051 is texel 1025, reported as (1, 1),
      // channel 1.
      const std::size_t texel = i / 2;
      std::ostringstream out;
      // Going through unsigned char prints a number from 0 to 255 rather than a character or a
      // negative value.
      out << "texel (" << texel % 1024 << ", " << texel / 1024 << ") channel " << i % 2 << ": engine "
          << int(static_cast<unsigned char>(actual[i])) << ", FreeType " << int(static_cast<unsigned char>(expected[i]));
      return out.str();
    }
  }
  return "";
}

// Compares a run entry by entry with the oracle's ([cp, advance, vertical
// advance, line height, ascender, descender, atlas x, atlas y, bearing
// left, bearing top, cell w, cell h, outline w, outline h, r, g, b, a, ...]).
inline void ExpectRunEquals(const std::vector<GlyphRunEntry>& run, const Json& expected, const std::string& what) {
  // Stops at a length mismatch, since the loop would otherwise index past the oracle's entries and
  // throw.
  ASSERT_EQ(run.size(), expected.size()) << what;
  for (std::size_t i = 0; i < run.size(); ++i) {
    const GlyphRunEntry& e = run[i];
    const Json& x = expected[i];
    const std::string where = what + ", entry " + std::to_string(i);
    EXPECT_EQ(e.codepoint, x[0].Int()) << where;
    // The metrics can be fractional and are compared within a few units of float rounding; atlas
    // places, bearings and sizes are whole numbers and must match exactly.
    EXPECT_FLOAT_EQ(e.advance, x[1].Float()) << where;
    EXPECT_FLOAT_EQ(e.verticalAdvance, x[2].Float()) << where;
    EXPECT_FLOAT_EQ(e.lineHeight, x[3].Float()) << where;
    EXPECT_FLOAT_EQ(e.ascender, x[4].Float()) << where;
    EXPECT_FLOAT_EQ(e.descender, x[5].Float()) << where;
    EXPECT_EQ(e.atlasX, x[6].Int()) << where;
    EXPECT_EQ(e.atlasY, x[7].Int()) << where;
    EXPECT_EQ(e.bearingLeft, x[8].Int()) << where;
    EXPECT_EQ(e.bearingTop, x[9].Int()) << where;
    EXPECT_EQ(e.cellWidth, x[10].Int()) << where;
    EXPECT_EQ(e.cellHeight, x[11].Int()) << where;
    EXPECT_EQ(e.outlineWidth, x[12].Int()) << where;
    EXPECT_EQ(e.outlineHeight, x[13].Int()) << where;
    // The colour channels occupy columns 14 to 17; later columns are not compared.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(e.colour[c], x[14 + c].Int()) << where << " colour " << c;
  }
}

}  // namespace TextTestSupport
