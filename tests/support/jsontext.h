#pragma once
// JSON text to and from the Python oracles: parsing fails the calling test
// (naming the text), and the compact form is one line.
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

namespace TestSupport {

inline Json::Value ParseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  Json::Value value;
  std::string problem;
  std::istringstream stream(text);
  EXPECT_TRUE(Json::parseFromStream(builder, stream, &value, &problem)) << problem << "\n" << text;
  return value;
}

inline std::string CompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

}  // namespace TestSupport
