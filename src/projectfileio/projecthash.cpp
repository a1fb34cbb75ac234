#include "projectfileio/projecthash.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>

#include "misc/scrambler.h"

namespace ProjectIO {

namespace {

void PutInt(char* at, std::int32_t value) { std::memcpy(at, &value, 4); }

}  // namespace

ProjectHash ComputeProjectHash(const FirstHeader& first, const MainHeader& main, const char* table,
                               std::size_t tableSize, const char* firstBody, std::size_t bodySize) {
  char firstBytes[k_firstHeaderSize];
  PutInt(firstBytes, first.magicInt);
  PutInt(firstBytes + 4, static_cast<std::int32_t>(first.version & ~k_hashIgnoredFlags));
  char mainBytes[k_mainHeaderSize];
  const std::int32_t fields[7] = {main.blockSize.x, main.blockSize.y, main.blockSize.z, main.frames,
                                  main.levels,      main.channels,    main.dataType};
  for (int i = 0; i < 7; ++i) PutInt(mainBytes + 4 * i, fields[i]);
  return {XXH64(firstBytes, sizeof(firstBytes), k_hashSeedFirstHeader),
          XXH64(mainBytes, sizeof(mainBytes), k_hashSeedMainHeader), XXH64(table, tableSize, k_hashSeedIndexTable),
          XXH64(firstBody, bodySize, k_hashSeedFirstBlock)};
}

std::string ProjectHashBytes(const ProjectHash& hash) {
  std::string bytes(32, '\0');
  for (int i = 0; i < 4; ++i) std::memcpy(bytes.data() + 8 * i, &hash[i], 8);
  return bytes;
}

void ProjectScrambleSeeds(const std::string& key, std::int32_t value, std::uint64_t& a, std::uint64_t& b) {
  char valueBytes[4];
  PutInt(valueBytes, value);
  // A short key is the caller's error; never read past it.
  a = XXH64(key.data(), std::min(key.size(), k_projectKeySize), k_scrambleKeySeed);
  b = XXH64(valueBytes, sizeof(valueBytes), k_scrambleValueSeed);
}

void ScrambleWithProjectKey(char* data, std::size_t length, const std::string& key, std::int32_t value) {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  ProjectScrambleSeeds(key, value, a, b);
  ScrambleBufferWithSeed(data, length, a, b);
}

}  // namespace ProjectIO
