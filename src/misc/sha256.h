#pragma once
// SHA-256 (FIPS 180-4) as an incremental hasher and as one-call helpers that
// return the digest as 64 lowercase hexadecimal characters. Project files and
// blocks are compared against digests computed elsewhere (the classroom
// server among them), so the digest is the standard one at every input size.
#include <cstddef>
#include <cstdint>
#include <string>

#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"

// One object hashes one message at a time, on one thread at a time.
class VOXMIRA_API SHA256 {
 public:
  static constexpr unsigned int DIGEST_SIZE = 32;

  // Starts a new message; must come before the first update and after final.
  void init();
  void update(const unsigned char* message, unsigned int length);
  // Writes DIGEST_SIZE bytes. The object is not reset: call init to reuse it.
  void final(unsigned char* digest);

 private:
  static constexpr unsigned int k_blockSize = 64;

  // Compresses `count` consecutive 64-byte blocks starting at `blocks`.
  void Transform(const unsigned char* blocks, std::size_t count);

  // Bytes compressed so far, always a multiple of 64. Kept in 64 bits so
  // that the length field is right for messages of 512 MiB and more.
  std::uint64_t m_totalLength = 0;
  // Bytes waiting in m_block (0 to 63).
  unsigned int m_bufferedLength = 0;
  // Two blocks: the final padding may spill into the second.
  unsigned char m_block[2 * k_blockSize] = {};
  std::uint32_t m_hash[8] = {};
};

VOXMIRA_API std::string sha256(std::string text);
VOXMIRA_API std::string sha256(const void* data, std::size_t length);
// Hashes the first `length` bytes of the stream, reading from its start; the
// stream's position is restored afterwards. When the stream ends before
// `length` bytes (or the handle is empty), the digest covers the bytes that
// could be read and a warning is logged, so a short file gives a digest that
// does not match the full file's rather than one of undefined bytes.
VOXMIRA_API std::string sha256(VF::FileHandle file, std::size_t length);
