/*
 * Passes JSON documents through the string primitives, so the stored text is all that Write and
 * Read share.
 */
#include "projectfileio/dbjsonvalue.h"

#include <memory>
#include <string>

#include <json/reader.h>
#include <json/writer.h>

#include "misc/classicjson.h"

namespace VFSerialisation {

void Codec<Json::Value>::Write(WriteContext& context, const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  // An empty indentation keeps the document on one line.
  builder["indentation"] = "";
  builder["commentStyle"] = "None";
  builder["emitUTF8"] = true;
  WriteString(context.file, Json::writeString(builder, value) + "\n");
}

void Codec<Json::Value>::Read(const VF::FileHandle& file, Json::Value& value) {
  std::string text;
  ReadString(file, text);
  Json::CharReaderBuilder builder;
  builder["collectComments"] = true;
  Json::Value parsed;
  std::string errors;
  // Parsing goes into a separate value; on failure the caller's earlier content is replaced by
  // null, not kept.
  if (ClassicJson::Parse(builder, text.data(), text.data() + text.size(), &parsed, &errors))
    value = std::move(parsed);
  else
    value = Json::Value();
}

}  // namespace VFSerialisation
