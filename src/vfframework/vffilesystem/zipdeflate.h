#pragma once
// Raw deflate as the ZIP container stores it: level 9, window bits -15,
// memory level 9, default strategy. zlib counts bytes in 32 bits, so a
// whole buffer goes through in pieces; the streaming form keeps the
// scramble keystream running over its output as if it were one buffer.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <zlib.h>

#include "misc/scrambler.h"

namespace VF {

// The largest count one zlib call accepts.
constexpr std::size_t k_zlibMaxCount = 0xFFFFFFFF;

// deflateInit2 with the container's settings.
int ZipDeflateInit(z_stream& stream);

// Compresses `size` bytes into `out` (resized to the compressed size),
// handing zlib at most `pieceLimit` bytes of input or output per call.
// False on a zlib error or when the output buffer cannot be allocated.
bool DeflateBuffer(const char* data, std::size_t size, std::vector<char>& out,
                   std::size_t pieceLimit = k_zlibMaxCount);

// One deflate stream fed part by part. With a scramble state, only whole
// 8-byte groups of output are scrambled and handed on until the stream
// ends, and the 0 to 7 bytes left over wait for the next call: a keystream
// tail consumes a whole generator output, so scrambling pieces of other
// lengths would not match one pass over the whole compressed data.
class ZipPartDeflater {
 public:
  // Receives output ready for the stream; false when it could not be stored.
  using Sink = std::function<bool(const char* data, std::size_t size)>;
  enum class Result { Ok, CompressError, SinkError };

  // `outputSize` bytes of output buffer (at least 16); `scramble` may be
  // null and otherwise must outlive the deflater.
  ZipPartDeflater(std::size_t outputSize, ScrambleState* scramble);
  ~ZipPartDeflater();
  ZipPartDeflater(const ZipPartDeflater&) = delete;
  ZipPartDeflater& operator=(const ZipPartDeflater&) = delete;

  // False when the stream or its buffer could not be set up.
  bool IsReady() const { return m_ready; }
  // Feeds one part; `last` finishes the stream. REQUIRES: IsReady() and
  // size <= k_zlibMaxCount.
  Result Feed(const char* data, std::size_t size, bool last, const Sink& sink);
  // Compressed bytes produced so far, carried ones included.
  std::uint64_t TotalOut() const { return m_totalOut; }

 private:
  z_stream m_stream{};
  std::vector<char> m_output;
  std::size_t m_carry = 0;
  ScrambleState* m_scramble;
  std::uint64_t m_totalOut = 0;
  bool m_ready = false;
};

}  // namespace VF
