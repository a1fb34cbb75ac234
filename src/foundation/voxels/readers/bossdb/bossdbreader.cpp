/*
 * Reads blocks of a BossDB experiment over HTTP. OpenExperiment fetches the JSON descriptions of
 * the experiment, its coordinate frame and its channels, and sets m_size last, so a size of 0
 * marks a reader that did not open. ReadBlock clips a request to the opened box, fetches one
 * raster per chosen channel and combines them. GetRasterFromRequest fetches and unpacks a cutout;
 * it and GetRasterChunksFromRequest call each other to halve blocks that are too large or that the
 * service refuses. Requests go through Get, which blocks the calling thread.
 */
#include "foundation/voxels/readers/bossdb/bossdbreader.h"

#include <blosc.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <glm/common.hpp>
#include <glm/vector_relational.hpp>

#include "foundation/voxels/raster/combinechannels.h"
#include "foundation/voxels/readers/bloscbuffer.h"
#include "misc/logging.h"
#include "online/webservice.h"
#include "vfframework/vfassert.h"

namespace {

// Error code in the service's JSON reply that makes the reader split a cutout instead of giving it
// up.
constexpr int k_blockRefused = 2000;
const char* const k_noAnswer = "Not connected to a network or bad request";

// One element of a URL path: a name from the user or from the service's
// listings cannot add elements, a query or a fragment, and "." and ".."
// (which libcurl would resolve away) stay names.
std::string Segment(const std::string& name) {
  std::string encoded = WebUtils::UrlEncodeComponent(name);
  if (encoded == "." || encoded == "..") {
    std::string dots;
    // Each dot is written as %2E, so ".." becomes "%2E%2E".
    for (std::size_t i = 0; i < encoded.size(); ++i) dots += "%2E";
    return dots;
  }
  return encoded;
}

// Runs one GET on the HTTP service and waits for its end.
WebUtils::UrlResponsePtr Get(const std::string& url, const std::string& token, bool blosc, std::uint64_t bodyLimit) {
  struct Wait {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
  };
  // The callback captures its own pointer to this state, so the mutex and the condition live until
  // both sides have let go of them.
  auto wait = std::make_shared<Wait>();
  const WebUtils::UrlRequestPtr request = WebUtils::UrlRequest::Create();
  request->SetMethod(WebUtils::UrlRequest::GET);
  request->SetUrl(url);
  request->AddHeader("Authorization", "Token " + token);
  if (blosc) request->AddHeader("Accept", "application/blosc");
  if (bodyLimit > 0) request->SetBodyLimit(bodyLimit);
  // Set before AddRequest, as the request may end before this thread starts to wait. The flag
  // records that end, and the predicate below then lets wait return at once.
  request->SetFinishedCallback([wait](WebUtils::UrlResponsePtr) {
    std::lock_guard<std::mutex> lock(wait->mutex);
    wait->done = true;
    wait->ended.notify_all();
  });
  WebUtils::UrlResponsePtr response = WebUtils::Service::GetInstance().AddRequest(request);
  std::unique_lock<std::mutex> lock(wait->mutex);
  wait->ended.wait(lock, [&wait] { return wait->done; });
  return response;
}

// The "message" of an error body, or the general reason.
std::string ErrorMessage(const Json::Value& body) {
  if (body.isObject() && body["message"].isString() && !body["message"].asString().empty()) {
    return body["message"].asString();
  }
  return k_noAnswer;
}

std::string StringMember(const Json::Value& value, const char* name) {
  // The isObject test comes first because jsoncpp's operator[] with a name accepts only an object
  // or null. A missing member reads as null and so gives the empty string.
  if (!value.isObject() || !value[name].isString()) return std::string();
  return value[name].asString();
}

// Writes out only on success, so a caller can preset it with a fallback value.
bool IntegerMember(const Json::Value& value, const char* name, std::int64_t& out) {
  if (!value.isObject() || !value.isMember(name)) return false;
  const Json::Value& member = value[name];
  if (member.isInt64()) {
    out = member.asInt64();
    return true;
  }
  // A number held as 1024.0 counts as the integer 1024; 0.5 does not. Below 9.0e15 a double still
  // holds every integer exactly (the limit is 2^53, about 9.007e15), so the cast loses nothing.
  if (member.isDouble() && std::isfinite(member.asDouble()) && std::trunc(member.asDouble()) == member.asDouble() &&
      std::fabs(member.asDouble()) < 9.0e15) {
    out = static_cast<std::int64_t>(member.asDouble());
    return true;
  }
  return false;
}

std::vector<std::string> StringArray(const Json::Value& value, const char* name) {
  std::vector<std::string> names;
  if (!value.isObject() || !value[name].isArray()) return names;
  for (const Json::Value& element : value[name]) {
    if (element.isString()) names.push_back(element.asString());
  }
  return names;
}

std::string Lower(std::string text) {
  // Only ASCII letters change, so the result does not depend on the locale.
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// Writes each axis as start:stop with the stop excluded. Position (0, 64, 3), size (128, 64, 1)
// and frame 0 give "0:128/64:128/3:4/0:1/". The stops are summed in 64 bits, so they cannot
// overflow an int.
std::string Ranges(glm::ivec3 pos, glm::ivec3 size, int frame) {
  std::string ranges;
  for (int axis = 0; axis < 3; ++axis) {
    ranges += std::to_string(pos[axis]) + ":" + std::to_string(static_cast<std::int64_t>(pos[axis]) + size[axis]) + "/";
  }
  return ranges + std::to_string(frame) + ":" + std::to_string(static_cast<std::int64_t>(frame) + 1) + "/";
}

// Floor for the body limit: a single uint8 voxel would otherwise allow only its 1 byte plus
// Blosc's overhead.
constexpr std::uint64_t k_minimumBodyLimit = 64 * 1024;

// The reply's "Content-Length", 0 when none was announced.
std::uint64_t AnnouncedLength(const WebUtils::UrlResponse& response) {
  for (const char* name : {"Content-Length", "Content-length", "content-length"}) {
    const std::optional<std::string> value = response.GetHeader(name);
    if (!value) continue;
    try {
      // stoull throws on text that is no number or is too large; either counts as no length
      // announced.
      return std::stoull(*value);
    } catch (const std::exception&) {
      return 0;
    }
  }
  return 0;
}

// What came of one cutout request.
enum class Answer { Obtained, Split, Retry, Failed };

}  // namespace

BossDBReader::BossDBReader() : BossDBReader(BossDBSettings::FromEnvironment()) {}

// Between attempts the reader waits through m_sleep, which by default blocks the calling thread.
BossDBReader::BossDBReader(BossDBSettings settings)
    : m_settings(std::move(settings)),
      m_sleep([](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); }) {}

BossDBReader::~BossDBReader() = default;

// The listing methods, GetChannelBitDepth and OpenExperiment ask this before sending a request;
// with incomplete settings the request is logged and dropped. ReadBlock needs no such test,
// because m_size stays 0 when OpenExperiment stops here.
bool BossDBReader::HasService(const char* what) const {
  if (m_settings.Complete()) return true;
  Print(1, "BossDB: %s is not requested", what);
  return false;
}

// Gives a null value when the request fails. StringMember, IntegerMember and StringArray treat
// null as a missing member, so callers pass the result on unchecked. The limit of 0 means that Get
// sets none on the body.
Json::Value BossDBReader::GetJsonRequest(const std::string& path) {
  const WebUtils::UrlResponsePtr response = Get(m_settings.apiBase + path, m_settings.token, false, 0);
  if (response->IsFailed()) {
    Print(1, "%s", ErrorMessage(response->GetJson()).c_str());
    Print(1, "BossDB request %s failed (status %d)", path.c_str(), response->GetStatusCode());
    return Json::Value();
  }
  Json::Value value = response->GetJson();
  if (value.isNull()) Print(1, "BossDB answered %s with no JSON", path.c_str());
  return value;
}

std::vector<std::string> BossDBReader::GetCollections() {
  if (!HasService("the list of collections")) return {};
  return StringArray(GetJsonRequest("/collection/"), "collections");
}

std::vector<std::string> BossDBReader::GetCollectionExperiments(std::string collection) {
  if (!HasService("the list of experiments")) return {};
  return StringArray(GetJsonRequest("/collection/" + Segment(collection) + "/experiment/"), "experiments");
}

std::vector<std::string> BossDBReader::GetCollectionExperimentsChannels(std::string collection,
                                                                         std::string experiment) {
  if (!HasService("the list of channels")) return {};
  return StringArray(GetJsonRequest("/collection/" + Segment(collection) + "/experiment/" + Segment(experiment) + "/"),
                     "channels");
}

// 0 stands for an unknown type as well as for a failed request. uint64 is answered with 64 here,
// although DescribeChannel does not count it as readable.
int BossDBReader::GetChannelBitDepth(const std::string& collection, const std::string& experiment,
                                     const std::string& channel) {
  if (!HasService("the channel's bit depth")) return 0;
  const Json::Value description = GetJsonRequest("/collection/" + Segment(collection) + "/experiment/" +
                                                 Segment(experiment) + "/channel/" + Segment(channel) + "/");
  const std::string type = Lower(StringMember(description, "datatype"));
  if (type == "uint8") return 8;
  if (type == "uint16") return 16;
  if (type == "uint32") return 32;
  if (type == "uint64") return 64;
  return 0;
}

// A channel of another type is still returned, with readable false, so that it keeps its place in
// m_channels and is refused only when it is read.
BossDBReader::Channel BossDBReader::DescribeChannel(const std::string& name, const Json::Value& description) {
  Channel channel;
  channel.name = name;
  const std::string type = Lower(StringMember(description, "datatype"));
  channel.readable = true;
  if (type == "uint8") {
    channel.dataType = ProjectIO::UINT8;
  } else if (type == "uint16") {
    channel.dataType = ProjectIO::UINT16;
  } else if (type == "uint32") {
    channel.dataType = ProjectIO::UINT32;
  } else {
    channel.readable = false;
  }
  std::int64_t resolution = 0;
  // A resolution that is missing or outside 0 to 63 leaves the default of Channel in place.
  if (IntegerMember(description, "base_resolution", resolution) && resolution >= 0 && resolution < 64) {
    channel.resolution = static_cast<int>(resolution);
  }
  return channel;
}

void BossDBReader::ReadCoordinateFrame(const Json::Value& frame) {
  const std::string unit = StringMember(frame, "voxel_unit");
  if (unit == "nanometers") {
    m_voxelUnit = "nm";
  } else if (unit == "micrometers") {
    // The escape ends before the m, which is no hex digit; B5 is the micro sign in Latin-1.
    m_voxelUnit = "\xB5m";
  } else if (unit == "millimeters") {
    m_voxelUnit = "mm";
  } else if (unit == "centimeters") {
    m_voxelUnit = "cm";
  } else {
    m_voxelUnit = unit;
  }
  if (frame.isNull()) return;

  const char* const starts[3] = {"x_start", "y_start", "z_start"};
  const char* const stops[3] = {"x_stop", "y_stop", "z_stop"};
  for (int axis = 0; axis < 3; ++axis) {
    std::int64_t start = 0;
    std::int64_t stop = 0;
    // The stop is exclusive: 100 to 1124 is an extent of 1024. The extent must fit an int, since
    // m_totalSize holds ints.
    if (!IntegerMember(frame, starts[axis], start) || !IntegerMember(frame, stops[axis], stop) || stop < start ||
        stop - start > std::numeric_limits<std::int32_t>::max()) {
      Print(1, "BossDB: the coordinate frame's %s and %s are not an extent: the frame is taken as empty", starts[axis],
            stops[axis]);
      // One bad axis empties all three, so no box fits inside and GetBossDBDataProvider returns an
      // empty provider.
      m_totalSize = glm::ivec3(0);
      break;
    }
    m_totalSize[axis] = static_cast<int>(stop - start);
  }

  // Fractional sizes are common (0.5 um); what is no positive number keeps 1.
  const char* const sizes[3] = {"x_voxel_size", "y_voxel_size", "z_voxel_size"};
  for (int axis = 0; axis < 3; ++axis) {
    // Only an object is indexed by name; anything else takes jsoncpp's shared null, which fails
    // isNumeric and so leaves the voxel size as it was.
    const Json::Value& member = frame.isObject() ? frame[sizes[axis]] : Json::Value::nullSingleton();
    const double value = member.isNumeric() ? member.asDouble() : 0.0;
    if (member.isNumeric() && std::isfinite(value) && value > 0.0 && value < 1.0e30) {
      m_voxelSize[axis] = static_cast<float>(value);
    } else {
      Print(1, "BossDB: the coordinate frame's %s is no positive number: 1 is kept", sizes[axis]);
    }
  }
}

void BossDBReader::OpenExperiment(const std::string& collection, const std::string& experiment,
                                  const std::string& channel, glm::ivec3 offset, glm::ivec3 size) {
  m_collection = collection;
  m_experiment = experiment;
  m_channel = channel;
  m_offset = offset;
  // Stays 0 through every early return below, and ReadBlock gives only invalid blocks until the
  // last line of this method sets it.
  m_size = glm::ivec3(0);
  m_channelNames.clear();
  m_channels.clear();
  m_opened = Channel();
  // Summed in 64 bits: offset 2000000000 plus size 1000000000 is 3000000000, beyond an int, and is
  // refused by the comparison with 2147483647.
  const glm::i64vec3 reach = glm::i64vec3(offset) + glm::i64vec3(size);
  if (glm::any(glm::lessThan(offset, glm::ivec3(0))) || glm::any(glm::lessThanEqual(size, glm::ivec3(0))) ||
      glm::any(glm::greaterThan(reach, glm::i64vec3(std::numeric_limits<std::int32_t>::max())))) {
    Print(1, "BossDB: a box at (%d, %d, %d) of size (%d, %d, %d) is no box of an experiment", offset.x, offset.y,
          offset.z, size.x, size.y, size.z);
    return;
  }
  if (!HasService("the experiment")) return;

  const std::string experimentPath = "/collection/" + Segment(collection) + "/experiment/" + Segment(experiment) + "/";
  m_experimentDescription = GetJsonRequest(experimentPath);
  // The experiment names its coordinate frame, so its description has to be fetched before the
  // frame's.
  const std::string frameName = StringMember(m_experimentDescription, "coord_frame");
  m_coordinateFrameDescription = GetJsonRequest("/coord/" + Segment(frameName) + "/");
  ReadCoordinateFrame(m_coordinateFrameDescription);

  const std::vector<std::string> listed = StringArray(GetJsonRequest(experimentPath + "channel/"), "channels");
  if (listed.empty()) Print(1, "Experiment has no channels");
  bool openedListed = false;
  for (const std::string& name : listed) {
    const Json::Value description = GetJsonRequest(experimentPath + "channel/" + Segment(name));
    // Left out of both lists, so that an index into m_channelNames is also the index into
    // m_channels, which SetIncludedChannels works with. Channels of other unreadable types stay in
    // both.
    if (Lower(StringMember(description, "datatype")) == "uint64") continue;
    m_channelNames.push_back(name);
    m_channels.push_back(DescribeChannel(name, description));
    if (name == channel && !openedListed) {
      m_opened = m_channels.back();
      openedListed = true;
    }
  }
  // The wanted channel is not among those kept, for instance because it is uint64. It gets a
  // request of its own, and DescribeChannel decides whether it can be read.
  if (!openedListed) {
    m_opened = DescribeChannel(channel, GetJsonRequest(experimentPath + "channel/" + Segment(channel)));
  }
  m_channelCount = 1;
  if (!m_opened.readable) {
    Print(1, "BossDB: the channel %s of %s/%s is of no type the reader reads (uint8, uint16, uint32)",
          channel.c_str(), collection.c_str(), experiment.c_str());
    return;
  }
  m_dataType = m_opened.dataType;
  m_size = size;
}

ProjectIO::Channels BossDBReader::GetChannelsCount() const {
  // Reports at most 4; with more channels chosen, ReadBlock returns an invalid block.
  return static_cast<ProjectIO::Channels>(std::min(m_channelCount, 4));
}

// The chosen channels must share one sample type, as they end up in one raster. Nothing is
// assigned until the loop has passed, so a refused choice leaves the earlier one in force. Indices
// out of range are skipped here and make ChannelsToRead fail at the next read. An empty choice
// goes back to the opened channel, with its type and a count of 1.
void BossDBReader::SetIncludedChannels(const std::vector<int>& channels) {
  bool first = true;
  ProjectIO::DataType type = m_opened.dataType;
  for (const int index : channels) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_channels.size()) continue;
    const Channel& channel = m_channels[static_cast<std::size_t>(index)];
    if (!first && channel.dataType != type) {
      Print(1, "BossDB: the channels chosen are of different data types: the choice is refused");
      return;
    }
    type = channel.dataType;
    first = false;
  }
  m_includedChannels = channels;
  m_channelCount = channels.empty() ? 1 : static_cast<std::int32_t>(channels.size());
  m_dataType = type;
}

// Collects pointers to m_opened or into m_channels, which are good only until OpenExperiment
// rebuilds these. After false the list may be partly filled and must not be used.
bool BossDBReader::ChannelsToRead(std::vector<const Channel*>& channels) const {
  if (m_includedChannels.empty()) {
    channels.push_back(&m_opened);
    return m_opened.readable;
  }
  for (const int index : m_includedChannels) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_channels.size()) {
      Print(1, "BossDB: channel %d of an experiment of %zu channels cannot be read", index, m_channels.size());
      return false;
    }
    const Channel& channel = m_channels[static_cast<std::size_t>(index)];
    if (!channel.readable) {
      Print(1, "BossDB: the channel %s is of no type the reader reads", channel.name.c_str());
      return false;
    }
    channels.push_back(&channel);
  }
  return true;
}

Raster BossDBReader::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  VXASSERT(glm::all(glm::lessThanEqual(glm::i64vec3(m_offset) + glm::i64vec3(m_size), glm::i64vec3(m_totalSize))),
           "Invalid dimensions.");
  if (glm::any(glm::lessThanEqual(m_size, glm::ivec3(0)))) return Raster();
  if (glm::any(glm::lessThanEqual(size, glm::ivec3(0))) || frame < 0) {
    Print(1, "BossDB: a block of size (%d, %d, %d) of frame %d cannot be read", size.x, size.y, size.z, frame);
    return Raster();
  }
  // What of the block lies inside the box (the rest reads as zero).
  const glm::i64vec3 from = glm::max(glm::i64vec3(position), glm::i64vec3(0));
  // Along one axis, with a box of 100 and a block at -10 of size 32: from is 0 and to is 22, so 22
  // voxels are fetched and placed at 10 within the block.
  const glm::i64vec3 to = glm::min(glm::i64vec3(position) + glm::i64vec3(size), glm::i64vec3(m_size));
  // A block wholly outside the box is no failure: it comes back at full size and with the full
  // channel count.
  if (glm::any(glm::lessThanEqual(to, from))) return Raster::ConstructEmpty(
      ProjectIO::DataTypeAndChannelToRasterType(m_dataType, GetChannelsCount()), size);

  std::vector<const Channel*> channels;
  if (!ChannelsToRead(channels)) return Raster();
  if (channels.size() > 4) return Raster();

  const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(m_dataType, ProjectIO::SingleChannel);
  glm::ivec3 inner = glm::ivec3(to - from);
  std::vector<Raster> rasters;
  for (const Channel* channel : channels) {
    // Callers count from the corner of the opened box, the service from the origin of the
    // experiment; m_offset leads from one to the other.
    glm::ivec3 at = glm::ivec3(from) + m_offset;
    Raster raster = GetRasterFromRequest(at, inner, frame, *channel, type);
    if (!raster.Valid()) return Raster();
    // Equal sizes mean that nothing was clipped, and the fetched raster is used as it is.
    if (inner != size) {
      Raster whole = Raster::ConstructEmpty(type, size);
      if (!whole.Valid()) return Raster();
      whole.Place(raster, glm::ivec3(from) - position);
      raster = std::move(whole);
    }
    rasters.push_back(std::move(raster));
  }
  if (rasters.size() == 1) return rasters.front();
  return CombineChannelRasters(rasters);
}

// Fetches one channel's cutout, with pos in the experiment's coordinates, and unpacks it into a
// raster of the given size. The loop below ends by returning the block, by passing it on to be
// halved, or by giving up with an invalid raster.
Raster BossDBReader::GetRasterFromRequest(glm::ivec3& pos, glm::ivec3& size, int frame, const Channel& channel,
                                          Raster::DataType type) {
  const std::size_t voxelBytes = Raster::GetBytesPerVoxel(type);
  const std::size_t rowBytes = static_cast<std::size_t>(size.x) * voxelBytes;
  const std::uint64_t expected = static_cast<std::uint64_t>(rowBytes) * size.y * size.z;
  // Blosc holds less than this in one buffer: such a block comes in parts.
  if (expected > static_cast<std::uint64_t>(BLOSC_MAX_BUFFERSIZE)) {
    return GetRasterChunksFromRequest(pos, size, frame, channel, type);
  }
  const std::string path = "/cutout/" + Segment(m_collection) + "/" + Segment(m_experiment) + "/" +
                           Segment(channel.name) + "/" + std::to_string(channel.resolution) + "/" +
                           Ranges(pos, size, frame);
  const std::string url = m_settings.apiBase + path;

  // The body of the block, compressed: at most the block and Blosc's
  // header; an error body of the service's fits in the minimum.
  const std::uint64_t bodyLimit =
      std::max<std::uint64_t>(expected + static_cast<std::uint64_t>(BLOSC_MAX_OVERHEAD), k_minimumBodyLimit);
  // attempt counts from 0: with 3 retries, attempts 0 to 3 are made, four requests in all. Each
  // part of a split block starts a count of its own.
  for (int attempt = 0;; ++attempt) {
    const WebUtils::UrlResponsePtr response = Get(url, m_settings.token, true, bodyLimit);
    // Failed is the starting value, so a branch that sets only a reason ends the loop without
    // another attempt. That includes a reply that arrived but holds the wrong body.
    Answer answer = Answer::Failed;
    std::string reason;
    Raster block;
    if (response->IsSucceeded()) {
      const auto [body, length] = response->GetData();
      const BloscBuffer::Check check = BloscBuffer::Validate(body, length, expected);
      if (check.outcome == BloscBuffer::Outcome::NotBlosc) {
        reason = "the body is no Blosc buffer";
      } else if (check.outcome == BloscBuffer::Outcome::OtherSize) {
        reason = "the body decompresses to " + std::to_string(check.declared) + " bytes, not the block's " +
                 std::to_string(expected);
      } else {
        // Rows of the raster are padded to 4 bytes; the body's are packed.
        // Without padding the body fills every byte of the raster, straight
        // into its storage.
        bool direct = rowBytes % 4 == 0;
        // Five uint8 voxels make a row of 5 bytes, padded to 8, and take the packed route; six
        // uint16 voxels make 12 bytes and need no padding.
        block = direct ? Raster::ConstructForOverwrite(type, size) : Raster::ConstructEmpty(type, size);
        // Blosc writes the expected bytes in one run, so the raster's storage must be exactly that
        // long; otherwise the packed route is taken.
        if (direct && block.Valid() && block.GetDataSize() != expected) {
          direct = false;
          block = Raster::ConstructEmpty(type, size);
        }
        if (!block.Valid()) return Raster();
        BloscBuffer::Check done;
        if (direct) {
          done = BloscBuffer::Decompress(body, length, block.GetScanLinePtr(0, 0), expected);
        } else {
          std::vector<std::uint8_t> packed(expected);
          done = BloscBuffer::Decompress(body, length, packed.data(), expected);
          if (done.outcome == BloscBuffer::Outcome::Valid) {
            for (int z = 0; z < size.z; ++z) {
              for (int y = 0; y < size.y; ++y) {
                // Row y of slice z starts at (z * size.y + y) * rowBytes in the packed body: for
                // size (5, 4, 3) in uint8, row 1 of slice 2 starts at (2 * 4 + 1) * 5 = 45.
                // GetScanLinePtr accounts for the padding on the raster's side.
                std::memcpy(block.GetScanLinePtr(y, z),
                            packed.data() + (static_cast<std::size_t>(z) * size.y + y) * rowBytes, rowBytes);
              }
            }
          }
        }
        if (done.outcome == BloscBuffer::Outcome::Valid) {
          answer = Answer::Obtained;
        } else {
          reason = "the body cannot be decompressed (Blosc error " + std::to_string(done.error) + ")";
        }
      }
    } else if (response->GetStatusCode() >= 400) {
      const Json::Value error = response->GetJson();
      std::int64_t code = response->GetStatusCode();
      // code starts as the HTTP status and is replaced only by an integer in the body, so a reply
      // without one is judged by its status.
      IntegerMember(error, "code", code);
      const int status = response->GetStatusCode();
      if (code == k_blockRefused) {
        answer = Answer::Split;
      } else {
        reason = ErrorMessage(error);
        // Judged by the HTTP status, not by the body's code: server errors and 429 (too many
        // requests) may pass with time, while other refusals end the attempts at once.
        answer = status >= 500 || status == 429 ? Answer::Retry : Answer::Failed;
      }
    } else if (AnnouncedLength(*response) > bodyLimit) {
      // The answer stays Failed here, unlike in the branch below, where no usable reply came and
      // another attempt may get one.
      reason = "the body announced is larger than the block's";
    } else {
      reason = k_noAnswer;
      answer = Answer::Retry;
    }

    if (answer == Answer::Obtained) return block;
    if (answer == Answer::Split) {
      // Ends the recursion: no axis is left to halve.
      if (size == glm::ivec3(1)) {
        Print(1, "BossDB refused the cutout %s even for a single voxel: the block is not read", path.c_str());
        return Raster();
      }
      return GetRasterChunksFromRequest(pos, size, frame, channel, type);
    }
    Print(1, "%s", reason.c_str());
    if (answer == Answer::Retry && attempt < m_settings.retries) {
      Print(1, "BossDB request failed; retrying...");
      m_sleep(k_retryWait);
      continue;
    }
    Print(1, "BossDB cutout %s not obtained after %d attempt(s): the block is left empty", path.c_str(), attempt + 1);
    return Raster();
  }
}

// Halves every axis longer than 1 and fetches the resulting parts, at most eight, each of which
// may be split again by GetRasterFromRequest. If one part fails the whole block is invalid, so a
// caller never gets a block with holes.
Raster BossDBReader::GetRasterChunksFromRequest(glm::ivec3& pos, glm::ivec3& size, int frame,
                                                const Channel& channel, Raster::DataType type) {
  Raster whole = Raster::ConstructEmpty(type, size);
  if (!whole.Valid()) return Raster();
  // An axis of extent 1 is not split: its part would be empty.
  std::vector<std::pair<int, int>> parts[3];
  for (int axis = 0; axis < 3; ++axis) {
    const int half = size[axis] / 2;
    if (size[axis] > 1) {
      // Each pair is a start and a length, and the second half takes the odd voxel: an extent of 5
      // gives {0, 2} and {2, 3}.
      parts[axis] = {{0, half}, {half, size[axis] - half}};
    } else {
      parts[axis] = {{0, size[axis]}};
    }
  }
  for (const auto& [z0, depth] : parts[2]) {
    for (const auto& [y0, height] : parts[1]) {
      for (const auto& [x0, width] : parts[0]) {
        // The request needs the part's place in the experiment, while Place below takes its place
        // within the whole block.
        glm::ivec3 at = pos + glm::ivec3(x0, y0, z0);
        glm::ivec3 extent(width, height, depth);
        const Raster part = GetRasterFromRequest(at, extent, frame, channel, type);
        if (!part.Valid()) return Raster();
        whole.Place(part, glm::ivec3(x0, y0, z0));
      }
    }
  }
  return whole;
}

// Refuses a negative offset or an empty size before creating a reader, so such a call sends no
// request. The comparison with the experiment's extent has to wait until OpenExperiment has
// fetched the coordinate frame.
DataProvider GetBossDBDataProvider(std::string collection, std::string experiment, std::string channel,
                                   glm::ivec3 offset, glm::ivec3 size) {
  if (glm::any(glm::lessThan(offset, glm::ivec3(0))) || glm::any(glm::lessThanEqual(size, glm::ivec3(0)))) {
    Print(1, "BossDB: a box at (%d, %d, %d) of size (%d, %d, %d) is no box of the experiment", offset.x, offset.y,
          offset.z, size.x, size.y, size.z);
    return DataProvider();
  }
  auto reader = std::make_shared<BossDBReader>();
  reader->OpenExperiment(collection, experiment, channel, offset, size);
  const glm::i64vec3 reach = glm::i64vec3(offset) + glm::i64vec3(size);
  // A box may end exactly at the edge: offset 900 plus size 100 passes for an extent of 1000. A
  // size of 0 shows that OpenExperiment stopped early, for example over an unreadable channel.
  if (glm::any(glm::greaterThan(reach, glm::i64vec3(reader->GetTotalSize()))) ||
      glm::any(glm::lessThanEqual(reader->GetSize(), glm::ivec3(0)))) {
    Print(1, "BossDB: the box at (%d, %d, %d) of size (%d, %d, %d) is not inside %s/%s/%s", offset.x, offset.y,
          offset.z, size.x, size.y, size.z, collection.c_str(), experiment.c_str(), channel.c_str());
    return DataProvider();
  }
  return DataProvider(reader);
}
