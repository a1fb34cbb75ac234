#include "audio/wavewriter.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

void Put16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}
void Put32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

}  // namespace

void WaveWriter::AddBuffer(const void* data, std::size_t bytes) {
  Block block{};
  if (data != nullptr) std::memcpy(block.data(), data, std::min(bytes, k_blockBytes));
  m_blocks.push_back(block);
}

bool WaveWriter::Write() {
  if (m_blocks.empty()) {
    Print(1, "WaveWriter has no data to write");
    return false;
  }
  // The header's sizes are 32-bit: a longer recording cannot be one file,
  // and a wrapped size would make every reader cut it short.
  const std::uint64_t bytes = static_cast<std::uint64_t>(m_blocks.size()) * k_blockBytes;
  if (bytes + 36 > std::numeric_limits<std::uint32_t>::max()) {
    Print(1, "WaveWriter has %zu blocks, more than one WAV file holds", m_blocks.size());
    return false;
  }
  const std::uint32_t dataSize = static_cast<std::uint32_t>(bytes);
  std::string header;
  header += "RIFF";
  Put32(header, dataSize + 36);
  header += "WAVEfmt ";
  Put32(header, 16);
  Put16(header, 1);
  Put16(header, 1);
  Put32(header, m_sampleRate);
  Put32(header, m_sampleRate * 2);
  Put16(header, 2);
  Put16(header, 16);
  header += "data";
  Put32(header, dataSize);
  const std::filesystem::path path =
      VF::FileSystem::GetAbsolutePath(m_outputPath, static_cast<VF::Location::Type>(m_location));
  std::error_code error;
  if (!path.parent_path().empty()) std::filesystem::create_directories(path.parent_path(), error);
  // Written beside the file and moved over it once whole, so that a write
  // that fails part way (a full disk) leaves the previous file as it was.
  // Where no file can be made beside it, the file itself is written.
  std::filesystem::path written = path;
  written += ".part";
  std::ofstream out(written, std::ios::binary | std::ios::trunc);
  if (!out) written = path;
  if (!out) out.open(path, std::ios::binary | std::ios::trunc);
  if (out) {
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    for (const Block& block : m_blocks)
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    out.close();
  }
  if (out && written != path) {
    std::filesystem::rename(written, path, error);
    if (error) out.setstate(std::ios::failbit);
  }
  if (!out) {
    if (written != path) std::filesystem::remove(written, error);
    Print(1, "Wave file could not be opened for writing");
    return false;
  }
  return true;
}
