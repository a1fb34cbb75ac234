/*
 * Produces raw deflate data in two ways that share one set of zlib settings. DeflateBuffer holds a
 * stream for a single call and returns the whole result. ZipPartDeflater keeps its stream, output
 * buffer and carried bytes between Feed calls, and pushes finished output to a sink.
 */
#include "vfframework/vffilesystem/zipdeflate.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace VF {

namespace {
constexpr int k_level = 9;
constexpr int k_windowBits = -15;  // raw: no zlib header or trailer
constexpr int k_memoryLevel = 9;
}  // namespace

int ZipDeflateInit(z_stream& stream) {
  // zlib reads the allocator fields during initialisation; null ones select its default allocator.
  stream = z_stream{};
  return deflateInit2(&stream, k_level, Z_DEFLATED, k_windowBits, k_memoryLevel, Z_DEFAULT_STRATEGY);
}

bool DeflateBuffer(const char* data, std::size_t size, std::vector<char>& out, std::size_t pieceLimit) {
  // A limit of zero would offer zlib empty pieces and the loop would never advance; a larger one
  // would be cut off by the casts to uInt.
  pieceLimit = std::clamp<std::size_t>(pieceLimit, 1, k_zlibMaxCount);
  z_stream stream;
  if (ZipDeflateInit(stream) != Z_OK) return false;
  try {
    out.assign(deflateBound(&stream, static_cast<uLong>(size)), 0);
  } catch (const std::bad_alloc&) {
    deflateEnd(&stream);
    return false;
  }

  const char* input = data;
  std::size_t inputLeft = size;
  std::size_t written = 0;
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    if (written == out.size()) {
      // The bound holds for Z_NO_FLUSH pieces too; this only guards the loop.
      try {
        out.resize(out.size() + (1u << 20));
      } catch (const std::bad_alloc&) {
        deflateEnd(&stream);
        return false;
      }
    }
    const std::size_t inputPiece = std::min(inputLeft, pieceLimit);
    const std::size_t outputPiece = std::min(out.size() - written, pieceLimit);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input));
    stream.avail_in = static_cast<uInt>(inputPiece);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + written);
    stream.avail_out = static_cast<uInt>(outputPiece);
    // Z_FINISH goes with the piece that holds all remaining input. For 10 bytes and a limit of 4,
    // with each piece consumed whole, the pieces are 4, 4 and 2, and the third finishes. Input
    // left only shrinks, so later calls keep Z_FINISH, as zlib requires.
    result = deflate(&stream, inputPiece == inputLeft ? Z_FINISH : Z_NO_FLUSH);
    const std::size_t consumed = inputPiece - stream.avail_in;
    const std::size_t produced = outputPiece - stream.avail_out;
    input += consumed;
    inputLeft -= consumed;
    written += produced;
    if (result != Z_OK && result != Z_STREAM_END) {
      deflateEnd(&stream);
      return false;
    }
  }
  deflateEnd(&stream);
  out.resize(written);
  return true;
}

ZipPartDeflater::ZipPartDeflater(std::size_t outputSize, ScrambleState* scramble) : m_scramble(scramble) {
  try {
    m_output.assign(std::max<std::size_t>(outputSize, 16), 0);
  } catch (const std::bad_alloc&) {
    // m_ready stays false, so the destructor does not end a stream that was never initialised.
    return;
  }
  m_ready = ZipDeflateInit(m_stream) == Z_OK;
}

ZipPartDeflater::~ZipPartDeflater() {
  if (m_ready) deflateEnd(&m_stream);
}

ZipPartDeflater::Result ZipPartDeflater::Feed(const char* data, std::size_t size, bool last, const Sink& sink) {
  m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  m_stream.avail_in = static_cast<uInt>(size);
  const int flush = last ? Z_FINISH : Z_NO_FLUSH;
  for (;;) {
    // The carried bytes sit unscrambled at the front and new output goes behind them. At most 7
    // are carried, so the 16-byte minimum leaves room for at least 9.
    const std::size_t offered = m_output.size() - m_carry;
    m_stream.next_out = reinterpret_cast<Bytef*>(m_output.data() + m_carry);
    m_stream.avail_out = static_cast<uInt>(offered);
    const int result = deflate(&m_stream, flush);
    if (result != Z_OK && result != Z_STREAM_END) return Result::CompressError;

    const std::size_t produced = offered - m_stream.avail_out;
    m_totalOut += produced;
    std::size_t ready = m_carry + produced;
    std::size_t keep = 0;
    if (m_scramble != nullptr) {
      if (result != Z_STREAM_END) {
        // With 20 bytes ready, 16 are scrambled and handed on and 4 wait. At the stream's end all
        // 20 go out.
        keep = ready % 8;
        ready -= keep;
      }
      ScrambleApply(m_output.data(), ready, *m_scramble);
    }
    if (ready != 0 && !sink(m_output.data(), ready)) return Result::SinkError;
    if (keep != 0) std::memmove(m_output.data(), m_output.data() + ready, keep);
    m_carry = keep;
    if (result == Z_STREAM_END || m_stream.avail_out != 0) return Result::Ok;
  }
}

}  // namespace VF
