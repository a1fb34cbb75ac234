#include "foundation/voxels/readers/zarr/zarrreader.h"

#include <json/json.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <locale>
#include <memory>
#include <sstream>

#include "foundation/voxels/readers/readerrefusal.h"
#include "misc/classicjson.h"

namespace {

const char* const k_sourceName = "foundation\\voxels\\zarrreader";
// Metadata files are small; anything larger is not a store's ".zattrs".
constexpr std::uintmax_t k_maxMetadataBytes = 64u << 20;
// Blosc cannot hold more in one buffer, and no sensible chunk comes near it.
constexpr std::int64_t k_maxChunkBytes = std::numeric_limits<std::int32_t>::max();
constexpr double k_minVoxelSize = 1e-18;
constexpr double k_maxImageLength = 1e18;

#define ZARR_READER_LOG(level, ...) ReaderRefusal::Log(k_sourceName, __LINE__, level, __VA_ARGS__)

bool ParseJSONFile(const std::string& path, Json::Value& root, std::string& problem) {
  std::error_code error;
  const std::uintmax_t length = std::filesystem::file_size(path, error);
  if (error) {
    problem = path + " cannot be read: " + error.message();
    return false;
  }
  if (length > k_maxMetadataBytes) {
    problem = path + " is " + std::to_string(length) + " bytes, too large for metadata";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    problem = path + " cannot be opened";
    return false;
  }
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  std::string errors;
  if (!ClassicJson::ParseStream(builder, in, &root, &errors)) {
    while (!errors.empty() && (errors.back() == '\n' || errors.back() == ' ')) errors.pop_back();
    problem = path + " is not JSON: " + errors;
    return false;
  }
  if (!root.isObject()) {
    problem = path + " does not hold a JSON object";
    return false;
  }
  return true;
}

std::string Quoted(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

// The last three entries of a "scale" array as floats, x first.
bool ScaleOf(const Json::Value& transformations, glm::vec3& scale, std::string& problem) {
  const Json::Value& values = transformations[0u]["scale"];
  if (!values.isArray() || values.size() < 3) {
    problem = "\"scale\" " + Quoted(values) + " has fewer than three entries";
    return false;
  }
  const Json::ArrayIndex n = values.size();
  for (int axis = 0; axis < 3; ++axis) {
    const Json::Value& entry = values[n - 1 - axis];
    if (!entry.isNumeric()) {
      problem = "\"scale\" entry " + Quoted(entry) + " is not a number";
      return false;
    }
    const double value = entry.asDouble();
    if (!std::isfinite(value) || value <= 0.0) {
      problem = "\"scale\" entry " + Quoted(entry) + " is not a finite positive number";
      return false;
    }
    scale[axis] = static_cast<float>(value);
  }
  return true;
}

std::string UnitOf(const std::string& name) {
  if (name == "nanometer") return "nm";
  if (name == "micrometer") return "\xB5m";
  if (name == "millimeter") return "mm";
  if (name == "centimeter") return "cm";
  if (name == "meter") return "m";
  return std::string();
}

// A positive whole number that fits 32 bits, from "shape" or "chunks".
bool PositiveInt32(const Json::Value& value, std::int32_t& out) {
  if (!value.isIntegral() || value.isBool()) return false;
  if (value.isUInt64() ? value.asUInt64() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
                       : true) {
    return false;
  }
  const std::int64_t number = value.asInt64();
  if (number <= 0) return false;
  out = static_cast<std::int32_t>(number);
  return true;
}

}  // namespace

ZarrReader::~ZarrReader() = default;

std::vector<std::string> ZarrReader::GetChannelNames() {
  if (m_channelNames.empty()) return IReader::GetChannelNames();
  if (m_includedChannels.empty()) return m_channelNames;
  std::vector<std::string> names;
  for (const int channel : m_includedChannels) {
    names.push_back(channel >= 0 && channel < static_cast<int>(m_channelNames.size())
                        ? m_channelNames[static_cast<std::size_t>(channel)]
                        : "Channel " + std::to_string(channel + 1));
  }
  return names;
}

void ZarrReader::SetIncludedChannels(const std::vector<int>& channels) {
  m_includedChannels = channels;
  m_channelCount = static_cast<std::int32_t>(channels.size());
}

bool ZarrReader::OpenFile(std::string zattrsPath) {
  m_voxelSize = glm::vec3(1.0f);
  m_groupFolder = std::filesystem::path(zattrsPath).parent_path().string();
  std::vector<std::string> axisTypes;
  std::string problem;
  if (!ReadAttributes(zattrsPath, axisTypes, problem) || !ReadArray(axisTypes, problem)) {
    ZARR_READER_LOG(2, "Cannot open the Zarr store %s: %s\n", zattrsPath.c_str(), problem.c_str());
    m_size = glm::ivec3(0);
    m_chunkSize = glm::ivec3(0);
    m_frameCount = 0;
    m_channelCount = 0;
    m_arrayChannels = 0;
    m_channelNames.clear();
    m_axisRoles.clear();
    return false;
  }
  return true;
}

bool ZarrReader::ReadAttributes(const std::string& zattrsPath, std::vector<std::string>& axisTypes,
                                std::string& problem) {
  Json::Value root;
  if (!ParseJSONFile(zattrsPath, root, problem)) return false;
  const Json::Value& multiscale = root["multiscales"][0u];
  const Json::Value& axes = multiscale["axes"];
  if (!axes.isArray() || axes.size() < 3) {
    problem = "\"multiscales\"[0].\"axes\" " + Quoted(axes) + " does not list three axes or more";
    return false;
  }

  // The voxel size: the image's own scale, then the finest level's.
  if (multiscale.isMember("coordinateTransformations")) {
    if (!ScaleOf(multiscale["coordinateTransformations"], m_voxelSize, problem)) return false;
  }
  const Json::Value& level = multiscale["datasets"][0u];
  if (level.isMember("coordinateTransformations")) {
    glm::vec3 scale(1.0f);
    if (!ScaleOf(level["coordinateTransformations"], scale, problem)) return false;
    m_voxelSize *= scale;
  }

  const Json::Value& last = axes[axes.size() - 1];
  m_unit = last.isObject() && last["unit"].isString() ? UnitOf(last["unit"].asString()) : std::string();

  // Axes written as plain names (an older layout) carry no type: such an
  // axis is read only when it holds one element.
  for (const Json::Value& axis : axes) {
    axisTypes.push_back(axis.isObject() && axis["type"].isString() ? axis["type"].asString() : std::string());
  }

  m_channelNames.clear();
  const Json::Value& channels = root["omero"]["channels"];
  if (channels.isArray()) {
    for (const Json::Value& channel : channels) {
      m_channelNames.push_back(channel["label"].isString() ? channel["label"].asString() : std::string());
    }
  }
  return true;
}

bool ZarrReader::ReadArray(const std::vector<std::string>& axisTypes, std::string& problem) {
  const std::string arrayPath = (std::filesystem::path(m_groupFolder) / "0" / ".zarray").string();
  Json::Value array;
  if (!ParseJSONFile(arrayPath, array, problem)) return false;
  const auto refuse = [&](const std::string& key, const Json::Value& value, const std::string& why) {
    problem = arrayPath + ": \"" + key + "\" " + Quoted(value) + " " + why;
    return false;
  };

  // Zarr requires these keys; a missing "compressor" or "filters" read as
  // none would decode the chunks wrong (a damaged key name loses it).
  for (const char* key : {"zarr_format", "shape", "chunks", "dtype", "compressor", "fill_value", "order", "filters"}) {
    if (!array.isMember(key)) {
      problem = arrayPath + ": the key \"" + key + "\" that Zarr requires is missing";
      return false;
    }
  }
  const Json::Value& dtype = array["dtype"];
  const std::string type = dtype.isString() ? dtype.asString() : std::string();
  if (type == "<u2") {
    m_dataType = ProjectIO::UINT16;
  } else if (type == "<u4") {
    m_dataType = ProjectIO::UINT32;
  } else if (type.size() == 3 && (type[0] == '|' || type[0] == '<' || type[0] == '>') && type[2] == '1') {
    m_dataType = ProjectIO::UINT8;  // one byte: the bytes as they are
  } else {
    return refuse("dtype", dtype, "is not read (one-byte types, \"<u2\" and \"<u4\" are)");
  }
  const int bytesPerVoxel = m_dataType == ProjectIO::UINT8 ? 1 : m_dataType == ProjectIO::UINT16 ? 2 : 4;

  const Json::Value& order = array["order"];
  if (!order.isNull() && !(order.isString() && order.asString() == "C")) {
    return refuse("order", order, "is not read (only \"C\" is)");
  }
  const Json::Value& compressor = array["compressor"];
  if (compressor.isNull()) {
    m_compressed = 0;
  } else if (compressor.isObject() && compressor["id"].isString() && compressor["id"].asString() == "blosc") {
    m_compressed = 1;
  } else {
    return refuse("compressor", compressor, "is not read (only none and \"blosc\" are)");
  }
  const Json::Value& filters = array["filters"];
  if (!filters.isNull() && !(filters.isArray() && filters.empty())) {
    return refuse("filters", filters, "are not read");
  }
  const Json::Value& separator = array["dimension_separator"];
  if (separator.isNull()) {
    m_separator = ".";
  } else if (separator.isString() && (separator.asString() == "." || separator.asString() == "/")) {
    m_separator = separator.asString();
  } else {
    return refuse("dimension_separator", separator, "is neither \".\" nor \"/\"");
  }

  const std::size_t n = axisTypes.size();
  const Json::Value& shape = array["shape"];
  const Json::Value& chunks = array["chunks"];
  if (!shape.isArray() || shape.size() != n) {
    return refuse("shape", shape, "does not have one entry for each of the " + std::to_string(n) + " axes");
  }
  if (!chunks.isArray() || chunks.size() != n) {
    return refuse("chunks", chunks, "does not have one entry for each of the " + std::to_string(n) + " axes");
  }
  std::vector<std::int32_t> shapeOf(n), chunksOf(n);
  for (Json::ArrayIndex i = 0; i < n; ++i) {
    if (!PositiveInt32(shape[i], shapeOf[i])) {
      return refuse("shape", shape, "has an entry that is not a whole number from 1 to 2147483647");
    }
    if (!PositiveInt32(chunks[i], chunksOf[i])) {
      return refuse("chunks", chunks, "has an entry that is not a whole number from 1 to 2147483647");
    }
  }
  std::int64_t chunkBytes = bytesPerVoxel;
  for (std::size_t i = n - 3; i < n; ++i) {
    chunkBytes *= chunksOf[i];
    if (chunkBytes > k_maxChunkBytes) return refuse("chunks", chunks, "makes chunks larger than 2 GiB");
  }
  m_size = glm::ivec3(shapeOf[n - 1], shapeOf[n - 2], shapeOf[n - 3]);
  // Lengths, and their squares, must stay finite and above zero in single
  // precision (about 3.4e38 and 1.2e-38): a voxel size that a whole image
  // side takes beyond 1e18, or that is below 1e-18, is damage.
  for (int axis = 0; axis < 3; ++axis) {
    const double voxel = m_voxelSize[axis];
    if (voxel < k_minVoxelSize || voxel * m_size[axis] > k_maxImageLength) {
      std::ostringstream text;
      text.imbue(std::locale::classic());
      text << "the \"scale\" entries give a voxel size of " << voxel << " along " << "xyz"[axis] << " over "
           << m_size[axis] << " voxels, outside " << k_minVoxelSize << " to " << k_maxImageLength << " for the image";
      problem = text.str();
      return false;
    }
  }
  m_chunkSize = glm::ivec3(chunksOf[n - 1], chunksOf[n - 2], chunksOf[n - 3]);

  // The roles of the axes before z, y and x: the first typed "time" is the
  // frame axis, a "channel" at position 0 or 1 the channel axis.
  m_axisRoles.assign(n, AxisRole::Single);
  m_axisRoles[n - 3] = AxisRole::Z;
  m_axisRoles[n - 2] = AxisRole::Y;
  m_axisRoles[n - 1] = AxisRole::X;
  m_frameCount = 1;
  m_channelAxis = false;
  m_arrayChannels = 1;
  bool timeFound = false;
  for (std::size_t i = 0; i + 3 < n; ++i) {
    if (axisTypes[i] == "time" && !timeFound) {
      timeFound = true;
      m_axisRoles[i] = AxisRole::Time;
      m_frameCount = shapeOf[i];
    } else if (axisTypes[i] == "channel" && i < 2 && !m_channelAxis) {
      m_channelAxis = true;
      m_axisRoles[i] = AxisRole::Channel;
      m_arrayChannels = shapeOf[i];
    } else if (shapeOf[i] != 1) {
      return refuse("shape", shape,
                    "has " + std::to_string(shapeOf[i]) + " elements along axis " + std::to_string(i) + " of type \"" +
                        axisTypes[i] + "\", which is neither time nor channel");
    }
    if ((m_axisRoles[i] == AxisRole::Time || m_axisRoles[i] == AxisRole::Channel) && chunksOf[i] != 1) {
      return refuse("chunks", chunks, "are deeper than 1 along " + axisTypes[i]);
    }
  }

  if (m_channelNames.empty()) {
    m_channelCount = m_arrayChannels;
  } else {
    if (static_cast<std::int64_t>(m_channelNames.size()) > m_arrayChannels) {
      problem = "\"omero\" lists " + std::to_string(m_channelNames.size()) + " channels but the array holds " +
                std::to_string(m_arrayChannels);
      return false;
    }
    m_channelCount = static_cast<std::int32_t>(m_channelNames.size());
  }
  m_includedChannels.clear();

  const Json::Value& fill = array["fill_value"];
  m_fillValue = 0;
  if (fill.isIntegral() && !fill.isBool()) {
    const std::uint64_t limit = m_dataType == ProjectIO::UINT8 ? 0xFFu : m_dataType == ProjectIO::UINT16 ? 0xFFFFu
                                                                                                          : 0xFFFFFFFFu;
    if (fill.isUInt64() && fill.asUInt64() <= limit) {
      m_fillValue = static_cast<std::uint32_t>(fill.asUInt64());
    } else if (m_dataType == ProjectIO::UINT8 && fill.isInt64() && fill.asInt64() >= -128) {
      m_fillValue = static_cast<std::uint32_t>(fill.asInt64()) & 0xFFu;  // a signed byte's bits
    } else {
      return refuse("fill_value", fill, "does not fit the sample type");
    }
  } else if (fill.isBool()) {
    m_fillValue = fill.asBool() ? 1 : 0;
  } else if (!fill.isNull()) {
    return refuse("fill_value", fill, "is not a whole number");
  }
  return true;
}

DataProvider OpenZarr(std::string zattrsPath) {
  auto reader = std::make_shared<ZarrReader>();
  reader->OpenFile(zattrsPath);
  return DataProvider(reader);
}
