// A scripted stand-in for Olympus' image data access library, loaded by the
// engine's Olympus layer through the configured path. A "file" is a JSON
// script (see fakevendorcontrol.h for its members) that tells the groups,
// levels and areas, the first area's properties, which images exist and
// how their bodies go wrong, and which entry points fail; pixels follow
// FakeVendor::OlympusSample. Every call is recorded (FakeOlympus_Calls),
// handles still open are counted, and calls on behalf of one accessor (one
// reader's) that overlap in time are flagged; readers of different files
// may call at once.
//
// Built twice: complete, and (with FAKE_OLYMPUS_INCOMPLETE) without
// ReleaseImage, a library the layer must refuse.
#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <chrono>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <json/json.h>

#include "fakevendorpattern.h"
#include "platform/olympuslibrary.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Olympus::Handle;
using Olympus::Result;
using Olympus::ValueRecord;

// Readers of different files may call at once; the calls of one reader
// (one accessor) must not overlap, which g_overlapped records.
std::mutex g_mutex;
std::vector<std::string> g_calls;         // guarded by g_mutex
std::map<Handle, int> g_inFlight;         // guarded by g_mutex
std::string g_joined;
std::atomic<bool> g_overlapped{false};
std::atomic<int> g_bodyDelayMicros{0};
std::atomic<int> g_live{0};
// Failures staged by the last file opened, for calls made before any file
// (Initialize, GetAccessor) the script named in FakeOlympus_Fail.
std::set<std::string> g_fail;
std::atomic<bool> g_sameBodies{false};
// Off for timing runs, whose calls would pile up.
bool g_record = true;  // guarded by g_mutex

// One entry point's call on behalf of `accessor`, from start to end.
struct Flight {
  explicit Flight(Handle accessor) : m_accessor(accessor) {
    if (m_accessor == nullptr) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_inFlight[m_accessor]++ > 0) g_overlapped = true;
  }
  ~Flight() {
    if (m_accessor == nullptr) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    --g_inFlight[m_accessor];
  }
  Flight(const Flight&) = delete;
  Flight& operator=(const Flight&) = delete;
  Handle m_accessor;
};

std::string Narrow(const char16_t* text) {
  std::string narrow;
  for (; text != nullptr && *text != u'\0'; ++text) narrow.push_back(static_cast<char>(*text));
  return narrow;
}

// UTF-8 (up to three bytes a character) to UTF-16.
std::u16string Wide(const std::string& text) {
  std::u16string wide;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80 || i + 1 >= text.size()) {
      wide.push_back(byte);
      i += 1;
    } else if (byte < 0xE0 || i + 2 >= text.size()) {
      wide.push_back(static_cast<char16_t>(((byte & 0x1F) << 6) | (text[i + 1] & 0x3F)));
      i += 2;
    } else {
      wide.push_back(
          static_cast<char16_t>(((byte & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F)));
      i += 3;
    }
  }
  return wide;
}

struct File {
  Json::Value script;
};
struct Node {
  File* file;
};
struct Property {
  File* file;
  std::string name;
  std::string parameter;
  // Texts the records point to, until the next value is asked.
  std::vector<std::u16string> texts;
  std::vector<std::unique_ptr<char16_t[]>> unterminated;
};
struct Image {
  std::string id;
  int k = 0, z = 0, t = 0, depth = 4;
  std::string body;
};

// Records the call and tells whether the script makes it fail.
bool Call(const std::string& name, const std::string& detail = {}) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_record) g_calls.push_back(detail.empty() ? name : name + " " + detail);
  return g_fail.count(name) != 0;
}

constexpr Result k_failed = 7;

const Json::Value& Area(const File* file) { return file->script["area"]; }

void SetText(ValueRecord& record, const char16_t* text) {
  std::memset(record.bytes, 0, sizeof(record.bytes));
  std::memcpy(record.bytes + 8, &text, sizeof(text));
}
void SetInt32(ValueRecord& record, std::int32_t value, std::size_t offset = 8) {
  std::memcpy(record.bytes + offset, &value, sizeof(value));
}
void SetInt64(ValueRecord& record, std::int64_t value) { std::memcpy(record.bytes + 8, &value, sizeof(value)); }

const Json::Value* AxisOf(const File* file, const std::string& name) {
  for (const Json::Value& axis : Area(file)["axes"]) {
    if (axis["name"].asString() == name) return &axis;
  }
  return nullptr;
}

// The records of one value of a property, and the counting call's result.
Result Values(Property& property, const std::string& value, std::vector<ValueRecord>& records) {
  const Json::Value& area = Area(property.file);
  records.clear();
  property.texts.clear();
  property.unterminated.clear();
  std::vector<std::u16string> texts;
  auto number = [&](auto setter) {
    ValueRecord record{};
    setter(record);
    records.push_back(record);
  };
  if (property.name == "ImageSize" && value == "size") {
    number([&](ValueRecord& r) {
      SetInt32(r, area["ImageSize"][0].asInt(), 8);
      SetInt32(r, area["ImageSize"][1].asInt(), 12);
    });
  } else if (property.name == "Axes" && value == "axisName") {
    for (const Json::Value& axis : area["axes"]) texts.push_back(Wide(axis["name"].asString()));
    for (const Json::Value& name : area["axesWithoutInfo"]) texts.push_back(Wide(name.asString()));
  } else if (property.name == "AxisInfo") {
    const Json::Value* axis = AxisOf(property.file, property.parameter);
    if (axis != nullptr && axis->isMember(value)) {
      if (value == "maxSize") {
        number([&](ValueRecord& r) { SetInt32(r, (*axis)[value].asInt()); });
      } else {
        number([&](ValueRecord& r) { SetInt64(r, (*axis)[value].asInt64()); });
      }
    }
  } else if (property.name == "EnabledChannelIdList" && value == "id") {
    for (const Json::Value& id : area["enabled"]) texts.push_back(Wide(id.asString()));
  } else if (property.name == "ImageChannelIdList" && value == "id") {
    const Json::Value& lists = area["imageChannelIds"];
    // An enabled channel without a list of its own is its only image channel.
    if (!lists.isMember(property.parameter)) return 1;
    for (const Json::Value& id : lists[property.parameter]) texts.push_back(Wide(id.asString()));
  } else if (property.name == "ChannelInfo") {
    const Json::Value& info = area["channelInfo"][property.parameter];
    if (value == "name") {
      if (!info.isMember("name")) return k_failed;
      if (info.get("unterminated", false).asBool()) {
        // 300 units and no terminator: a copy must stop on its own.
        property.unterminated.emplace_back(new char16_t[300]);
        for (int i = 0; i < 300; ++i) property.unterminated.back()[i] = u'N';
        ValueRecord record{};
        SetText(record, property.unterminated.back().get());
        records.push_back(record);
      } else {
        texts.push_back(Wide(info["name"].asString()));
      }
    } else if (value == "depth" && info.isMember("depth")) {
      number([&](ValueRecord& r) { SetInt32(r, info["depth"].asInt()); });
    }
  } else if (property.name == "ImagingROIList" && value == "id") {
    for (const Json::Value& roi : area["rois"]) texts.push_back(Wide(roi["id"].asString()));
  } else if (property.name == "ImagingROIInfo" && value == "type") {
    for (const Json::Value& roi : area["rois"]) {
      if (roi["id"].asString() == property.parameter) texts.push_back(Wide(roi["type"].asString()));
    }
  }
  // The texts live in the property until its next value is asked.
  property.texts = texts;
  for (const std::u16string& text : property.texts) {
    ValueRecord record{};
    SetText(record, text.c_str());
    records.push_back(record);
  }
  return Olympus::k_ok;
}

}  // namespace

FAKE_EXPORT Result Initialize(std::int32_t flags) { return Call("Initialize", std::to_string(flags)) ? k_failed : 0; }
FAKE_EXPORT Result Terminate() { return Call("Terminate") ? k_failed : 0; }

FAKE_EXPORT Result GetAccessor(const char16_t* path, Handle* accessor) {
  if (Call("GetAccessor", Narrow(path))) return k_failed;
  *accessor = new int(1);
  ++g_live;
  return 0;
}
FAKE_EXPORT Result ReleaseAccessor(Handle* accessor) {
  Flight flight(*accessor);
  Call("ReleaseAccessor");
  delete static_cast<int*>(*accessor);
  *accessor = nullptr;
  --g_live;
  return 0;
}
FAKE_EXPORT Result Connect(Handle accessor) {
  Flight flight(accessor);
  return Call("Connect") ? k_failed : 0;
}
FAKE_EXPORT Result Disconnect(Handle accessor) {
  Flight flight(accessor);
  return Call("Disconnect") ? k_failed : 0;
}

FAKE_EXPORT Result Open(Handle accessor, const char16_t* path, std::int32_t mode, Handle* file) {
  Flight flight(accessor);
  const std::string narrow = Narrow(path);
  std::ifstream stream(narrow);
  Json::Value script;
  Json::CharReaderBuilder builder;
  std::string errors;
  const bool parsed = stream && Json::parseFromStream(builder, stream, &script, &errors) && script.isObject();
  if (parsed) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const Json::Value& name : script["fail"]) g_fail.insert(name.asString());
    g_sameBodies = script.get("sameBodies", false).asBool();
    g_record = script.get("record", true).asBool();  // under the lock above
    g_bodyDelayMicros = script.get("bodyDelayMicros", 0).asInt();
  }
  if (Call("Open", narrow + " " + std::to_string(mode)) || !parsed) return k_failed;
  *file = new File{script};
  ++g_live;
  return 0;
}
FAKE_EXPORT Result Close(Handle accessor, Handle file) {
  Flight flight(accessor);
  Call("Close");
  delete static_cast<File*>(file);
  --g_live;
  return 0;
}

FAKE_EXPORT Result GetNumOfGroups(Handle accessor, Handle file, std::int32_t* count) {
  Flight flight(accessor);
  if (Call("GetNumOfGroups")) return k_failed;
  *count = static_cast<File*>(file)->script.get("groups", 1).asInt();
  return 0;
}
FAKE_EXPORT Result GetGroup(Handle accessor, Handle file, std::int32_t index, Handle* group) {
  Flight flight(accessor);
  if (Call("GetGroup", std::to_string(index))) return k_failed;
  *group = new Node{static_cast<File*>(file)};
  ++g_live;
  return 0;
}
FAKE_EXPORT Result ReleaseGroup(Handle accessor, Handle group) {
  Flight flight(accessor);
  Call("ReleaseGroup");
  delete static_cast<Node*>(group);
  --g_live;
  return 0;
}
FAKE_EXPORT Result GetNumOfLevels(Handle accessor, Handle group, std::int32_t* count) {
  Flight flight(accessor);
  if (Call("GetNumOfLevels")) return k_failed;
  *count = static_cast<Node*>(group)->file->script.get("levels", 1).asInt();
  return 0;
}
FAKE_EXPORT Result GetNumOfArea(Handle accessor, Handle group, std::int32_t level, std::int32_t* count) {
  Flight flight(accessor);
  if (Call("GetNumOfArea", std::to_string(level))) return k_failed;
  *count = static_cast<Node*>(group)->file->script.get("areas", 1).asInt();
  return 0;
}
FAKE_EXPORT Result GetArea(Handle accessor, Handle group, std::int32_t level, std::int32_t index, Handle* area) {
  Flight flight(accessor);
  if (Call("GetArea", std::to_string(level) + " " + std::to_string(index))) return k_failed;
  *area = new Node{static_cast<Node*>(group)->file};
  ++g_live;
  return 0;
}
FAKE_EXPORT Result ReleaseArea(Handle accessor, Handle area) {
  Flight flight(accessor);
  Call("ReleaseArea");
  delete static_cast<Node*>(area);
  --g_live;
  return 0;
}

FAKE_EXPORT Result GetAreaProperty(Handle accessor, Handle area, const char16_t* name,
                                   const Olympus::PropertyParameters* parameters, Handle* property) {
  Flight flight(accessor);
  const std::string parameter =
      parameters != nullptr && parameters->count > 0 ? Narrow(parameters->entries[0].value) : std::string();
  const std::string narrow = Narrow(name);
  if (Call("GetAreaProperty", narrow + (parameter.empty() ? "" : " " + parameter))) return k_failed;
  File* file = static_cast<Node*>(area)->file;
  const Json::Value& a = Area(file);
  // Properties the script does not describe do not open.
  const bool opens = (narrow == "ImageSize" && a.isMember("ImageSize")) || narrow == "Axes" ||
                     (narrow == "AxisInfo" && AxisOf(file, parameter) != nullptr) ||
                     narrow == "EnabledChannelIdList" || narrow == "ImageChannelIdList" ||
                     (narrow == "ChannelInfo" && a["channelInfo"].isMember(parameter)) || narrow == "ImagingROIList" ||
                     narrow == "ImagingROIInfo";
  if (!opens) return k_failed;
  *property = new Property{file, narrow, parameter, {}, {}};
  ++g_live;
  return 0;
}

FAKE_EXPORT Result GetPropertyValue(Handle accessor, Handle property, const char16_t* valueName, ValueRecord* buffer,
                                    std::int32_t bufferCount, std::int32_t* count) {
  Flight flight(accessor);
  auto* p = static_cast<Property*>(property);
  const std::string value = Narrow(valueName);
  if (Call("GetPropertyValue", p->name + " " + value + (buffer == nullptr ? " count" : " fill"))) return k_failed;
  const Json::Value& script = p->file->script;
  std::vector<ValueRecord> records;
  const Result result = Values(*p, value, records);
  if (buffer == nullptr) {
    *count = script.get("hugeCounts", false).asBool() && !records.empty() ? (1 << 30)
                                                                           : static_cast<std::int32_t>(records.size());
    return result;
  }
  const std::size_t filled = std::min<std::size_t>(records.size(), bufferCount < 0 ? 0 : bufferCount);
  for (std::size_t i = 0; i < filled; ++i) buffer[i] = records[i];
  *count = script.get("overfill", false).asBool() ? bufferCount + 5 : static_cast<std::int32_t>(filled);
  return result;
}
FAKE_EXPORT Result ReleaseProperty(Handle accessor, Handle property) {
  Flight flight(accessor);
  Call("ReleaseProperty");
  delete static_cast<Property*>(property);
  --g_live;
  return 0;
}

FAKE_EXPORT Result GetImage(Handle accessor, Handle area, const char16_t* channelId,
                            const Olympus::AxisPosition* positions, std::int32_t positionCount, Handle* image) {
  Flight flight(accessor);
  auto* made = new Image;
  made->id = Narrow(channelId);
  std::string detail = made->id;
  for (std::int32_t i = 0; i < positionCount; ++i) {
    const char* names[] = {"T", "Z", "L"};
    const int type = positions[i].type;
    detail += std::string(" ") + (type >= 0 && type < 3 ? names[type] : "?") + std::to_string(positions[i].index);
    if (type == Olympus::AxisTime) made->t = positions[i].index;
    if (type == Olympus::AxisZ) made->z = positions[i].index;
    if (type == Olympus::AxisWavelength) made->k = positions[i].index;
  }
  const bool failed = Call("GetImage", detail);
  const Json::Value& a = Area(static_cast<Node*>(area)->file);
  bool exists = !failed;
  for (const Json::Value& id : a["noImage"]) exists = exists && id.asString() != made->id;
  if (!exists) {
    delete made;
    return failed ? k_failed : 0;
  }
  made->depth = a["channelInfo"][made->id].get("depth", 4).asInt();
  made->body = a["bodies"].get(made->id, "").asString();
  *image = made;
  ++g_live;
  return 0;
}

FAKE_EXPORT Result GetImageBody(Handle accessor, Handle image, const Olympus::Rectangle* rectangle, void* buffer,
                                std::uint64_t bufferSize, std::uint64_t* size) {
  Flight flight(accessor);
  const auto* i = static_cast<const Image*>(image);
  if (Call("GetImageBody", buffer == nullptr ? "count" : "fill")) return k_failed;
  if (i->body == "error") return 3;
  if (g_bodyDelayMicros > 0) std::this_thread::sleep_for(std::chrono::microseconds(g_bodyDelayMicros));
  const int depth = i->depth < 1 ? 1 : (i->depth > 8 ? 8 : i->depth);
  std::uint64_t bytes = static_cast<std::uint64_t>(rectangle->width) * rectangle->height * depth;
  if (i->body == "empty") bytes = 0;
  if (i->body == "short") bytes /= 2;
  if (i->body == "huge") bytes = std::uint64_t{1} << 60;
  if (buffer == nullptr) {
    *size = bytes;
    return 0;
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  const std::uint64_t limit = std::min(bytes, bufferSize);
  // For timing the reader alone: every body is the same bytes, made once.
  if (g_sameBodies) {
    static std::vector<std::uint8_t> body;
    if (body.size() < limit) {
      body.resize(limit);
      for (std::size_t b = 0; b < body.size(); ++b) body[b] = static_cast<std::uint8_t>(b * 7 + 1);
    }
    std::memcpy(out, body.data(), limit);
    *size = limit;
    return 0;
  }
  const unsigned idSum = FakeVendor::IdSum(std::u16string(i->id.begin(), i->id.end()));
  std::uint64_t offset = 0;
  for (std::int64_t y = 0; y < rectangle->height; ++y) {
    for (std::int64_t x = 0; x < rectangle->width; ++x) {
      const std::uint32_t sample = FakeVendor::OlympusSample(idSum, i->k, i->z, i->t,
                                                             static_cast<int>(rectangle->x + x),
                                                             static_cast<int>(rectangle->y + y));
      for (int b = 0; b < depth; ++b, ++offset) {
        if (offset < limit) out[offset] = b < 4 ? static_cast<std::uint8_t>(sample >> (8 * b)) : 0;
      }
    }
  }
  *size = limit;
  return 0;
}

#ifndef FAKE_OLYMPUS_INCOMPLETE
FAKE_EXPORT Result ReleaseImage(Handle accessor, Handle image) {
  Flight flight(accessor);
  Call("ReleaseImage");
  delete static_cast<Image*>(image);
  --g_live;
  return 0;
}
#endif

// What the tests ask through their own dlopen of the same path.
FAKE_EXPORT const char* FakeOlympus_Calls() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_joined.clear();
  for (const std::string& call : g_calls) g_joined += call + "\n";
  return g_joined.c_str();
}
FAKE_EXPORT void FakeOlympus_Reset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_calls.clear();
  g_record = true;
  g_fail.clear();
  g_overlapped = false;
}
// Entry points that fail before any file names them (Initialize, GetAccessor).
FAKE_EXPORT void FakeOlympus_Fail(const char* name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_fail.insert(name);
}
FAKE_EXPORT int FakeOlympus_LiveHandles() { return g_live.load(); }
FAKE_EXPORT int FakeOlympus_Overlapped() { return g_overlapped.load() ? 1 : 0; }
