#pragma once
// The xxHash-derived values of a native volume file: the 32-byte project
// hash that identifies a project for signing, and the two seeds of the
// scrambler that hides the index table and the record bodies of a signed
// file. Every seed is a fixed constant of this program; writers and readers
// must agree on them, so they never change.
#include <array>
#include <cstdint>
#include <string>

#include "projectfileio/volumeheaders.h"
#include "misc/vfexport.h"

namespace ProjectIO {

// Seeds of the four parts of the project hash.
constexpr std::uint64_t k_hashSeedFirstHeader = 0x5648474C46495253ull;
constexpr std::uint64_t k_hashSeedMainHeader = 0x5648474C4D41494Eull;
constexpr std::uint64_t k_hashSeedIndexTable = 0x5648474C494E4458ull;
constexpr std::uint64_t k_hashSeedFirstBlock = 0x5648474C424C4F43ull;
// Seeds of the scrambler's two state words: one hashes the 32-byte project
// key, the other an int32 value (0 for the index table, the octree path for
// a record body).
constexpr std::uint64_t k_scrambleKeySeed = 0x5648474C4B455953ull;
constexpr std::uint64_t k_scrambleValueSeed = 0x5648474C56414C55ull;
// Version word bits left out of the hash, so that signing with key material
// and embedding the metadata keep the project's identity.
constexpr std::uint32_t k_hashIgnoredFlags = 0x70000;
constexpr std::size_t k_projectKeySize = 32;

using ProjectHash = std::array<std::uint64_t, 4>;

// XXH64 of the first header (flags 0x70000 cleared), of the main header, of
// the whole descrambled index table (24 + 8n bytes) and of the descrambled
// body of block (frame 0, path 0).
VOXMIRA_API ProjectHash ComputeProjectHash(const FirstHeader& first, const MainHeader& main, const char* table,
                                           std::size_t tableSize, const char* firstBody, std::size_t bodySize);

// The 32 bytes of a hash as stored in a key block: four little-endian uint64.
VOXMIRA_API std::string ProjectHashBytes(const ProjectHash& hash);

// Scrambles (or, applied again, descrambles) `length` bytes in place with
// the seeds XXH64(key) and XXH64(value). REQUIRES: key holds 32 bytes.
VOXMIRA_API void ScrambleWithProjectKey(char* data, std::size_t length, const std::string& key, std::int32_t value);
// The two seeds ScrambleWithProjectKey starts its keystream from, for
// callers that scramble a range piece by piece (ScrambleApply).
VOXMIRA_API void ProjectScrambleSeeds(const std::string& key, std::int32_t value, std::uint64_t& a, std::uint64_t& b);

}  // namespace ProjectIO
