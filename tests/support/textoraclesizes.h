#pragma once
// The sizes in pixels that the text engine's FreeType model
// (tests/vfframework/scripts/text_oracle.py) measures for texts in one of
// the engine's styles, over the DejaVu faces the archive carries, at a
// given dpi. The program defines VOXMIRA_PYTHON and VOXMIRA_TEXT_ORACLE.
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "support/jsontext.h"
#include "support/testfiles.h"
#include "vfframework/vftextengine/fontstyle.h"

namespace TestSupport {

// One size per text, in order; empty (and a failure) when the model fails.
inline std::vector<glm::ivec2> TextOracleSizes(const FontStyle& style, int dpi, const std::vector<std::string>& texts) {
  Json::Value session(Json::objectValue);
  Json::Value faces(Json::arrayValue);
  for (const char* face : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                           "DejaVuSans-BoldOblique.ttf"})
    faces.append(std::string("/usr/share/fonts/truetype/dejavu/") + face);
  session["typefaces"].append(faces);
  Json::Value row(Json::arrayValue);
  row.append(style.name);
  row.append(style.height);
  row.append(style.stroke);
  row.append(style.shadow);
  session["styles"].append(row);
  session["dpi"] = dpi;
  static const char* k_hex = "0123456789abcdef";
  for (const std::string& text : texts) {
    Json::Value op(Json::objectValue);
    op["op"] = "measure";
    op["style"] = 0;
    std::string hex;
    for (const unsigned char c : text) {
      hex.push_back(k_hex[c >> 4]);
      hex.push_back(k_hex[c & 15]);
    }
    op["text"] = hex;
    session["ops"].append(op);
  }
  TempDir dir;
  WriteFileBytes(dir / "session.json", CompactJson(session));
  const std::string line = std::string(VOXMIRA_PYTHON) + " " + ShellQuote(VOXMIRA_TEXT_ORACLE) + " " +
                           ShellQuote((dir / "session.json").string());
  std::string output;
  if (RunCommand(line, &output) != 0) {
    ADD_FAILURE() << line << "\n" << output;
    return {};
  }
  const Json::Value answer = ParseJson(output);
  std::vector<glm::ivec2> sizes;
  for (const Json::Value& result : answer["results"]) sizes.emplace_back(result["size"][0].asInt(), result["size"][1].asInt());
  if (sizes.size() != texts.size()) ADD_FAILURE() << "the text model answered " << sizes.size() << " sizes:\n" << output;
  return sizes;
}

}  // namespace TestSupport
