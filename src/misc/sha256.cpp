/*
 * Computes SHA-256 digests of memory, strings and file streams. The one-call helpers all follow
 * the same path: init, then update for each piece, then final, then conversion to hexadecimal.
 * Between updates the object holds the running hash, the count of compressed bytes and an
 * unfinished block of under 64 bytes, so the way a message is cut into pieces does not affect its
 * digest. Transform does the compression for both update and final.
 */
#include "misc/sha256.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "misc/logging.h"

namespace {

// Streams and large buffers are fed in pieces of this size.
constexpr std::size_t k_pieceSize = 65535;

constexpr std::uint32_t k_initialHash[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr std::uint32_t k_roundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// bits must lie between 1 and 31: with 0, the left shift would be by the full 32 bits, which is
// undefined.
inline std::uint32_t RotateRight(std::uint32_t value, int bits) {
  return (value >> bits) | (value << (32 - bits));
}

// Each byte is widened to unsigned before its shift; as a promoted int, a byte of 0x80 or more
// shifted by 24 would reach the sign bit.
inline std::uint32_t LoadBigEndian32(const unsigned char* bytes) {
  return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
         (std::uint32_t(bytes[2]) << 8) | std::uint32_t(bytes[3]);
}

inline void StoreBigEndian32(unsigned char* bytes, std::uint32_t value) {
  bytes[0] = static_cast<unsigned char>(value >> 24);
  bytes[1] = static_cast<unsigned char>(value >> 16);
  bytes[2] = static_cast<unsigned char>(value >> 8);
  bytes[3] = static_cast<unsigned char>(value);
}

// One round of the compression function: d and h take their new values;
// the caller renames the other six for the next round.
inline void Round(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d, std::uint32_t e,
                  std::uint32_t f, std::uint32_t g, std::uint32_t& h, std::uint32_t constantPlusWord) {
  const std::uint32_t sum1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
  // Takes f's bit where e has a 1 and g's bit where it has a 0, without needing the complement of
  // e.
  const std::uint32_t choose = g ^ (e & (f ^ g));
  const std::uint32_t t1 = h + sum1 + choose + constantPlusWord;
  const std::uint32_t sum0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
  // Each bit is the value that at least two of a, b and c share.
  const std::uint32_t majority = (a & b) | (c & (a | b));
  // t1 already contains the old h, so h may be overwritten next. The additions are meant to wrap
  // modulo 2^32.
  d += t1;
  h = t1 + sum0 + majority;
}

std::string ToHex(const unsigned char* digest) {
  static constexpr char k_digits[] = "0123456789abcdef";
  std::string text(2 * SHA256::DIGEST_SIZE, '0');
  for (unsigned int i = 0; i < SHA256::DIGEST_SIZE; ++i) {
    // High half first, so the byte 0x6a becomes "6a".
    text[2 * i] = k_digits[digest[i] >> 4];
    text[2 * i + 1] = k_digits[digest[i] & 0x0f];
  }
  return text;
}

}  // namespace

void SHA256::init() {
  std::memcpy(m_hash, k_initialHash, sizeof(m_hash));
  m_totalLength = 0;
  m_bufferedLength = 0;
}

void SHA256::update(const unsigned char* message, unsigned int length) {
  if (length == 0) return;
  std::size_t offset = 0;
  // Tops up a waiting block, or stores a message too short to fill one. With 10 bytes waiting and
  // 100 arriving, fill is 54: that completes and compresses one block, and the remaining 46 bytes
  // are buffered below.
  if (m_bufferedLength != 0 || length < k_blockSize) {
    const unsigned int fill = std::min(k_blockSize - m_bufferedLength, length);
    std::memcpy(m_block + m_bufferedLength, message, fill);
    m_bufferedLength += fill;
    if (m_bufferedLength < k_blockSize) return;
    Transform(m_block, 1);
    m_totalLength += k_blockSize;
    m_bufferedLength = 0;
    offset = fill;
  }
  const std::size_t rest = length - offset;
  const std::size_t blocks = rest / k_blockSize;
  // Whole blocks are compressed straight from the caller's memory without passing through m_block;
  // a count of 0 does nothing.
  Transform(message + offset, blocks);
  m_totalLength += std::uint64_t(blocks) * k_blockSize;
  m_bufferedLength = static_cast<unsigned int>(rest % k_blockSize);
  std::memcpy(m_block, message + offset + blocks * k_blockSize, m_bufferedLength);
}

void SHA256::final(unsigned char* digest) {
  // The padding needs 9 bytes: the 0x80 marker and an 8-byte length. With 55 bytes waiting it
  // still fits in one block; with 56 it takes two.
  const unsigned int blocks = m_bufferedLength <= k_blockSize - 9 ? 1 : 2;
  const unsigned int end = blocks * k_blockSize;
  // Clearing comes before the marker, which it would otherwise erase. update leaves at most 63
  // bytes waiting, so there is always room for the marker.
  std::memset(m_block + m_bufferedLength, 0, end - m_bufferedLength);
  m_block[m_bufferedLength] = 0x80;
  // The full 64-bit bit count: a 32-bit field would wrap at 512 MiB and give
  // digests that no other SHA-256 agrees with.
  const std::uint64_t bits = (m_totalLength + m_bufferedLength) * 8;
  StoreBigEndian32(m_block + end - 8, static_cast<std::uint32_t>(bits >> 32));
  StoreBigEndian32(m_block + end - 4, static_cast<std::uint32_t>(bits));
  Transform(m_block, blocks);
  for (int i = 0; i < 8; ++i) StoreBigEndian32(digest + 4 * i, m_hash[i]);
}

void SHA256::Transform(const unsigned char* blocks, std::size_t count) {
  std::uint32_t w[64];
  for (std::size_t block = 0; block < count; ++block, blocks += k_blockSize) {
    for (int i = 0; i < 16; ++i) w[i] = LoadBigEndian32(blocks + 4 * i);
    // Each word depends on words 2, 7, 15 and 16 places back, so the schedule must be filled in
    // ascending order.
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = m_hash[0], b = m_hash[1], c = m_hash[2], d = m_hash[3];
    std::uint32_t e = m_hash[4], f = m_hash[5], g = m_hash[6], h = m_hash[7];
    // Eight rounds per step with the roles of the working variables rotated
    // in the arguments, so no round spends moves shifting them along.
    for (int i = 0; i < 64; i += 8) {
      // After eight rotations every variable is back in its first role, so the next step can begin
      // with the same argument order.
      Round(a, b, c, d, e, f, g, h, k_roundConstants[i] + w[i]);
      Round(h, a, b, c, d, e, f, g, k_roundConstants[i + 1] + w[i + 1]);
      Round(g, h, a, b, c, d, e, f, k_roundConstants[i + 2] + w[i + 2]);
      Round(f, g, h, a, b, c, d, e, k_roundConstants[i + 3] + w[i + 3]);
      Round(e, f, g, h, a, b, c, d, k_roundConstants[i + 4] + w[i + 4]);
      Round(d, e, f, g, h, a, b, c, k_roundConstants[i + 5] + w[i + 5]);
      Round(c, d, e, f, g, h, a, b, k_roundConstants[i + 6] + w[i + 6]);
      Round(b, c, d, e, f, g, h, a, k_roundConstants[i + 7] + w[i + 7]);
    }
    // The block's result is added to the hash it started from, which chains the blocks: they must
    // be compressed in message order.
    m_hash[0] += a;
    m_hash[1] += b;
    m_hash[2] += c;
    m_hash[3] += d;
    m_hash[4] += e;
    m_hash[5] += f;
    m_hash[6] += g;
    m_hash[7] += h;
  }
}

std::string sha256(std::string text) {
  // One update per piece keeps strings of 4 GiB and more within update's
  // unsigned int length.
  return sha256(text.data(), text.size());
}

std::string sha256(const void* data, std::size_t length) {
  SHA256 hasher;
  hasher.init();
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t done = 0; done < length;) {
    // A piece is one byte short of 1024 blocks. For 100000 bytes, the first update compresses 1023
    // blocks and leaves 63 bytes waiting; the second brings 34465 bytes, the first of which
    // completes that block. A length of 0 skips the loop, so data is not read and the digest is
    // that of the empty message.
    const std::size_t piece = std::min(length - done, k_pieceSize);
    hasher.update(bytes + done, static_cast<unsigned int>(piece));
    done += piece;
  }
  unsigned char digest[SHA256::DIGEST_SIZE];
  hasher.final(digest);
  return ToHex(digest);
}

std::string sha256(VF::FileHandle file, std::size_t length) {
  SHA256 hasher;
  hasher.init();
  std::size_t done = 0;
  if (file.GetFile() != nullptr) {
    const std::size_t position = file.Tell();
    file.Seek(0);
    // No larger than the request, so small files do not cost a full piece.
    std::vector<char> buffer(std::min(length, k_pieceSize));
    while (done < length) {
      const std::size_t piece = std::min(length - done, k_pieceSize);
      std::size_t count = 0;
      file.Read(buffer.data(), piece, &count);
      // Keeps the count within what the buffer holds, whatever Read reports.
      count = std::min(count, piece);
      hasher.update(reinterpret_cast<const unsigned char*>(buffer.data()), static_cast<unsigned int>(count));
      done += count;
      // A short read is taken as the end of the stream and is not retried.
      if (count < piece) break;
    }
    file.Seek(position);
  }
  // A length of 0 logs nothing, even with an empty handle.
  if (done < length) {
    Print(2, "sha256: \"%s\" ended after %zu of %zu bytes; the digest covers only those",
          file.GetPath().string().c_str(), done, length);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  }
  unsigned char digest[SHA256::DIGEST_SIZE];
  hasher.final(digest);
  return ToHex(digest);
}
