#include "cards/cardrecord.h"

#include <json/value.h>
#include <json/writer.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>

#include "cards/cardrecordcodec.h"
#include "datalibraries/libraryjson.h"
#include "misc/logging.h"

namespace {

const char* const k_sourceName = "cards\\cardrecord";

void Trailer(int line) { PrintFunc("File:%s\nline:%d\n", k_sourceName, line); }

// ---- Binary form ----------------------------------------------------------

void WriteQuat(VFSerialisation::WriteContext& context, const glm::quat& q) {
  VFSerialisation::WriteFloat(context.file, q.x);
  VFSerialisation::WriteFloat(context.file, q.y);
  VFSerialisation::WriteFloat(context.file, q.z);
  VFSerialisation::WriteFloat(context.file, q.w);
}

void ReadQuat(const VF::FileHandle& file, glm::quat& q) {
  VFSerialisation::ReadFloat(file, q.x);
  VFSerialisation::ReadFloat(file, q.y);
  VFSerialisation::ReadFloat(file, q.z);
  VFSerialisation::ReadFloat(file, q.w);
}

// The primitive writes a text byte by byte; a card's pictures run to
// megabytes, so its bytes go in one write, and only a refused write goes
// back to the primitive's loop from the same place (the same bytes stay,
// the same error is thrown).
void WriteText(VFSerialisation::WriteContext& context, const std::string& text) {
  VFSerialisation::WriteCount(context.file, text.size());
  if (text.empty()) return;
  const std::size_t start = context.file.Tell();
  if (context.file.Write(text.data(), text.size())) return;
  context.file.Seek(start);
  for (char c : text) VFSerialisation::WriteByte(context.file, c);
}

// ---- JSON form ------------------------------------------------------------

Json::Value VecToJson(const glm::vec3& v) {
  Json::Value object(Json::objectValue);
  object["X"] = static_cast<double>(v.x);
  object["Y"] = static_cast<double>(v.y);
  object["Z"] = static_cast<double>(v.z);
  return object;
}

Json::Value QuatToJson(const glm::quat& q) {
  Json::Value object(Json::objectValue);
  object["X"] = static_cast<double>(q.x);
  object["Y"] = static_cast<double>(q.y);
  object["Z"] = static_cast<double>(q.z);
  object["W"] = static_cast<double>(q.w);
  return object;
}

std::string CompactText(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// The member `key` of an object, or null when the object lacks it (a null
// member counts as absent too).
const Json::Value* Member(const Json::Value& object, const char* key) {
  if (!object.isObject()) return nullptr;
  const Json::Value* member = object.find(key, key + std::char_traits<char>::length(key));
  return member != nullptr && !member->isNull() ? member : nullptr;
}

// A number narrowed to float; magnitudes beyond float's range become the
// infinity of their sign rather than an undefined conversion.
float NarrowToFloat(const Json::Value& number) {
  const double value = number.asDouble();
  if (std::isnan(value)) return NAN;
  if (value > FLT_MAX) return INFINITY;
  if (value < -FLT_MAX) return -INFINITY;
  return static_cast<float>(value);
}

// Component `key` of a vec or quat object: missing reads as 0; a value that
// is not a number is ignored, with a warning, and reads as 0 too.
float Component(const Json::Value& object, const char* key, const char* where) {
  const Json::Value* member = Member(object, key);
  if (member == nullptr) return 0.0f;
  if (!member->isNumeric()) {
    Print(1, "Card JSON: \"%s\" → \"%s\" is not a number; read as 0", where, key);
    Trailer(__LINE__);
    return 0.0f;
  }
  return NarrowToFloat(*member);
}

// The object `key` of a pose, or null when it is missing; a member that is
// not an object is ignored with a warning.
const Json::Value* PoseMember(const Json::Value& pose, const char* key) {
  const Json::Value* member = Member(pose, key);
  if (member == nullptr) return nullptr;
  if (!member->isObject()) {
    Print(1, "Card JSON: pose member \"%s\" is not an object; ignored", key);
    Trailer(__LINE__);
    return nullptr;
  }
  return member;
}

glm::vec3 ReadVec(const Json::Value& object, const char* where) {
  return glm::vec3(Component(object, "X", where), Component(object, "Y", where), Component(object, "Z", where));
}

glm::quat ReadQuatJson(const Json::Value& object, const char* where) {
  glm::quat q;
  q.x = Component(object, "X", where);
  q.y = Component(object, "Y", where);
  q.z = Component(object, "Z", where);
  q.w = Component(object, "W", where);
  return q;
}

// A pose given as JSON text becomes the document it holds. False (with a
// warning) when the result is not an object: text that does not parse, or
// a number, array or the like; a null pose is false without a warning.
bool PoseObject(Json::Value& value, const char* what) {
  if (value.isString()) {
    Json::Value parsed;
    std::string error;
    if (!LibraryJson::Parse(value.asString(), parsed, error)) {
      Print(1, "Card JSON: the %s text is not JSON (%s); ignored", what, error.c_str());
      Trailer(__LINE__);
      return false;
    }
    value = std::move(parsed);
  }
  if (value.isObject()) return true;
  if (!value.isNull()) {
    Print(1, "Card JSON: the %s is not a JSON object; ignored", what);
    Trailer(__LINE__);
  }
  return false;
}

void ReadTextMember(const Json::Value& document, const char* key, std::string& target) {
  const Json::Value* member = Member(document, key);
  if (member == nullptr) return;
  if (!member->isString()) {
    Print(1, "Card JSON: \"%s\" is not a string; ignored", key);
    Trailer(__LINE__);
    return;
  }
  target = member->asString();
}

}  // namespace

namespace VFSerialisation {

void Codec<CardRecord>::Write(WriteContext& context, const CardRecord& card) {
  Codec<glm::vec3>::Write(context, card.m_user_position);
  WriteQuat(context, card.m_user_rotation);
  Codec<glm::vec3>::Write(context, card.m_scene_position);
  WriteQuat(context, card.m_scene_rotation);
  Codec<glm::vec3>::Write(context, card.m_scene_scale);
  WriteText(context, card.m_title);
  WriteText(context, card.m_description);
  WriteText(context, card.m_projectName);
  WriteText(context, card.m_shaderSettings);
  WriteText(context, card.m_imageFilename);
  WriteText(context, card.m_imageDataFull);
  WriteText(context, card.m_imageDataThumbnail);
  WriteInt(context.file, card.m_currentFrame);
  WriteBool(context.file, card.m_hasPose);
  // The second-project block travels with every card that has a pose,
  // whatever its flag says, and never with one that has none.
  if (!card.m_hasPose) return;
  WriteBool(context.file, card.m_has_2);
  Codec<glm::vec3>::Write(context, card.m_position_2);
  WriteQuat(context, card.m_rotation_2);
  Codec<glm::vec3>::Write(context, card.m_scale_2);
  WriteText(context, card.m_shaderSettings_2);
  WriteText(context, card.m_projectName_2);
}

void Codec<CardRecord>::Read(const VF::FileHandle& file, CardRecord& card) {
  Codec<glm::vec3>::Read(file, card.m_user_position);
  ReadQuat(file, card.m_user_rotation);
  Codec<glm::vec3>::Read(file, card.m_scene_position);
  ReadQuat(file, card.m_scene_rotation);
  Codec<glm::vec3>::Read(file, card.m_scene_scale);
  ReadString(file, card.m_title);
  ReadString(file, card.m_description);
  ReadString(file, card.m_projectName);
  ReadString(file, card.m_shaderSettings);
  ReadString(file, card.m_imageFilename);
  ReadString(file, card.m_imageDataFull);
  ReadString(file, card.m_imageDataThumbnail);
  ReadInt(file, card.m_currentFrame);
  ReadBool(file, card.m_hasPose);
  // Older writers end here; a zero flag ends the record too.
  char flag = 0;
  std::size_t count = 0;
  if (!file.Read(&flag, 1, &count) || count != 1 || flag == 0) {
    card.m_has_2 = false;
    return;
  }
  card.m_has_2 = true;
  Codec<glm::vec3>::Read(file, card.m_position_2);
  ReadQuat(file, card.m_rotation_2);
  Codec<glm::vec3>::Read(file, card.m_scale_2);
  ReadString(file, card.m_shaderSettings_2);
  ReadString(file, card.m_projectName_2);
}

}  // namespace VFSerialisation

Json::Value CardRecord::ToJson() const {
  Json::Value document(Json::objectValue);
  document["title"] = m_title;
  document["description"] = m_description;
  document["name"] = m_projectName;
  Json::Value pose(Json::objectValue);
  pose["position"] = VecToJson(m_user_position);
  pose["rotation"] = QuatToJson(m_user_rotation);
  document["pose"] = pose;
  Json::Value scenePose(Json::objectValue);
  scenePose["position"] = VecToJson(m_scene_position);
  scenePose["rotation"] = QuatToJson(m_scene_rotation);
  scenePose["scale"] = VecToJson(m_scene_scale);
  document["scenePose"] = scenePose;
  Json::Value settings;
  std::string error;
  if (LibraryJson::Parse(m_shaderSettings, settings, error)) {
    document["satelliteData"] = settings;
  } else {
    document["satelliteData"] = m_shaderSettings;
  }
  document["frame"] = m_currentFrame;
  return document;
}

void CardRecord::FromJson(Json::Value document) {
  // A trace of what the host sent; nothing reads it back.
  std::printf("%s\n", CompactText(document).c_str());
  bool hasPose = false;
  if (document.isObject()) {
    ReadTextMember(document, "title", m_title);
    ReadTextMember(document, "description", m_description);
    ReadTextMember(document, "name", m_projectName);
    if (const Json::Value* pose = Member(document, "pose")) hasPose = PoseFromJson(*pose);
    // The older key; read after "pose", so its pose is the one kept.
    if (const Json::Value* pose = Member(document, "sceneSpec")) hasPose = PoseFromJson(*pose);
    if (const Json::Value* scenePose = Member(document, "scenePose")) ScenePoseFromJson(*scenePose);
    if (const Json::Value* settings = Member(document, "satelliteData")) {
      if (settings->isString()) {
        m_shaderSettings = settings->asString();
      } else if (settings->isObject() || settings->isArray()) {
        // As ToJson writes JSON settings: kept as their text, so that a card
        // survives ToJson then FromJson.
        m_shaderSettings = CompactText(*settings);
      } else {
        m_shaderSettings = settings->asString();
      }
    }
    if (const Json::Value* frame = Member(document, "frame")) {
      if (frame->isInt()) {
        m_currentFrame = frame->asInt();
      } else {
        Print(1, "Card JSON: \"frame\" is not a 32-bit integer; ignored");
        Trailer(__LINE__);
      }
    }
  }
  m_hasPose = hasPose;
}

bool CardRecord::PoseFromJson(Json::Value value) {
  if (!PoseObject(value, "pose")) return false;
  bool found = false;
  if (const Json::Value* position = PoseMember(value, "position")) {
    m_user_position = ReadVec(*position, "position");
    found = true;
  }
  if (const Json::Value* rotation = PoseMember(value, "rotation")) {
    m_user_rotation = ReadQuatJson(*rotation, "rotation");
    found = true;
  }
  return found;
}

void CardRecord::ScenePoseFromJson(Json::Value value) {
  if (!PoseObject(value, "scene pose")) return;
  if (const Json::Value* position = PoseMember(value, "position")) m_scene_position = ReadVec(*position, "position");
  if (const Json::Value* rotation = PoseMember(value, "rotation"))
    m_scene_rotation = ReadQuatJson(*rotation, "rotation");
  if (const Json::Value* scale = PoseMember(value, "scale")) m_scene_scale = ReadVec(*scale, "scale");
}
