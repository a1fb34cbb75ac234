#pragma once
// What the narration and presentation record tests share: their oracle
// scripts, the dump forms of bytes, times and rasters, and small streams.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/drawingmanager/vfserialisationdrawing.h"
#include "foundation/voxels/raster/raster.h"
#include "narration/narrationfile.h"
#include "statesync/worldstate.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisationraster.h"

namespace RecordTest {

// Runs scripts/<script> with `arguments`; what it printed, stderr included.
inline std::string RunOracle(const std::string& script, const std::string& arguments, int* status = nullptr) {
  std::string output;
  const int result = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                         "/" + script) +
                                                 " " + arguments + " 2>&1",
                                             &output);
  if (status != nullptr) *status = result;
  return output;
}

// Lowercase hex, "-" when empty, as the oracles print bytes and texts.
inline std::string Hex(const std::string& bytes) {
  if (bytes.empty()) return "-";
  return TestSupport::LowerHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// A time as the hex of its 8 little-endian bytes.
inline std::string TimeHex(double time) {
  std::string bytes(sizeof time, '\0');
  std::memcpy(bytes.data(), &time, sizeof time);
  return Hex(bytes);
}

// Every byte of a stream, whatever its position; nothing for an empty handle.
inline std::string Content(const VF::FileHandle& stream) { return stream.Valid() ? stream.ReadWhole() : std::string(); }

inline VF::FileHandle MemoryOf(const std::string& bytes) {
  return VF::FileHandle(std::make_shared<VF::MemoryFile>(bytes.data(), bytes.size()), VF::Path());
}

inline VF::FileHandle Growable() { return VF::FileHandle(std::make_shared<VF::MemoryFileAppenable>(), VF::Path()); }

// "type x y z pixelhex", the row padding included.
inline std::string RasterText(const Raster& raster) {
  const glm::ivec3 size = raster.GetSize();
  return std::to_string(static_cast<int>(raster.GetDataType())) + " " + std::to_string(size.x) + " " +
         std::to_string(size.y) + " " + std::to_string(size.z) + " " +
         Hex(std::string(reinterpret_cast<const char*>(raster.GetData()), raster.GetDataSize()));
}

inline std::string SerialisedRaster(const Raster& raster) {
  VF::FileHandle stream = Growable();
  VFSerialisation::Write(stream, raster);
  return Content(stream);
}

// A raster of pseudo-random voxel bytes.
inline Raster PatternRaster(Raster::DataType type, glm::ivec3 size, int seed) {
  Raster raster = Raster::ConstructEmpty(type, size);
  const std::string bytes = TestSupport::PseudoRandomBytes(raster.GetDataSize(), seed);
  if (!bytes.empty()) std::memcpy(raster.GetData(), bytes.data(), bytes.size());
  return raster;
}

// A world state's stored form.
inline std::string StateBytes(const StateSync::WorldState& state) {
  VF::FileHandle stream = Growable();
  state.Write(stream);
  return Content(stream);
}

// The index lines of the oracle's dump.
inline std::string IndexDump(const std::map<double, NarrationFile::NarrationIndexEntry>& index) {
  std::string text = "index " + std::to_string(index.size()) + "\n";
  for (const auto& [time, entry] : index) {
    text += "entry " + TimeHex(time) + " " + Hex(StateBytes(entry.state)) + " " + std::to_string(entry.fileOffset) + " ";
    std::string counts;
    VF::FileHandle nodes = Growable();
    for (const auto& stroke : entry.drawingNodes) {
      counts += (counts.empty() ? "" : ",") + std::to_string(stroke.size());
      for (const auto& node : stroke) VFSerialisation::Write(nodes, node);
    }
    text += (counts.empty() ? "-" : counts) + "\nnodes " + Hex(Content(nodes)) + "\n";
  }
  return text;
}

// Little-endian bytes of a value, appended.
template <typename T>
void Put(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

// One record of a packet stream: the time, the size and the items.
inline std::string RecordBytes(double time, const std::string& packet) {
  std::string bytes;
  Put(bytes, time);
  Put(bytes, static_cast<std::uint32_t>(packet.size()));
  return bytes + packet;
}

// A colour item of `user` (a UserColors item) whose value tells records
// apart.
inline std::string ColourItem(std::int32_t user, std::uint32_t value) {
  std::string item;
  Put(item, std::uint32_t{218});
  Put(item, user);
  Put(item, value);
  return item;
}

// A 16-bit mono PCM WAV file of `samples` (little-endian bytes) at `rate`.
inline std::string WavBytes(const std::string& samples, std::uint32_t rate) {
  std::string out = "RIFF";
  Put(out, static_cast<std::uint32_t>(36 + samples.size()));
  out += "WAVEfmt ";
  Put(out, std::uint32_t{16});
  Put(out, std::uint16_t{1});
  Put(out, std::uint16_t{1});
  Put(out, rate);
  Put(out, rate * 2);
  Put(out, std::uint16_t{2});
  Put(out, std::uint16_t{16});
  out += "data";
  Put(out, static_cast<std::uint32_t>(samples.size()));
  return out + samples;
}

// The first line of a log text that is no log line (each starts with its
// level or is an error's location line); empty when there is none.
inline std::string FirstNonLogLine(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.rfind("E: ", 0) != 0 && line.rfind("W: ", 0) != 0 && line.rfind("File:", 0) != 0 &&
        line.rfind("line:", 0) != 0 && line.rfind("I: ", 0) != 0)
      return line.empty() ? std::string("(an empty line)") : line;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

}  // namespace RecordTest
