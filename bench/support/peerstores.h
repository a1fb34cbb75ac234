#pragma once
// An engine store and a bare LevelDB peer of the same records, each a
// database of its own in a home folder made for the run, for the benches
// that time the engine's reads and writes against raw LevelDB calls.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <glm/vec3.hpp>
#include <leveldb/db.h>

#include "platform/knownfolders.h"
#include "projectfileio/dbaccessor.h"
#include "support/testfiles.h"

namespace BenchSupport {

// An int32 as the store keeps it: its four bytes in memory order.
inline std::string RawInt(std::int32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

inline std::unique_ptr<leveldb::DB> OpenPeer(const std::string& folder) {
  leveldb::Options options;
  options.create_if_missing = true;
  leveldb::DB* opened = nullptr;
  if (!leveldb::DB::Open(options, folder, &opened).ok()) return nullptr;
  return std::unique_ptr<leveldb::DB>(opened);
}

struct PeerStores {
  TestSupport::TempDir home;
  ProjectIO::DBAccessor engine;
  std::unique_ptr<leveldb::DB> peer;
  PeerStores() {
    setenv(Platform::k_homeRootVariable, home.Path().c_str(), 1);
    engine.SetPath(home.Path() / "engine");
    engine.Open(true, true);
    peer = OpenPeer((home.Path() / "peer").string());
  }
  // The same bytes under `key` in both.
  void Put(const std::string& key, const std::string& value) {
    engine.PutRaw(key, value);
    peer->Put(leveldb::WriteOptions(), key, value);
  }
  // "voxelSize" through the engine's typed put, and its 12 bytes in the peer.
  void PutVoxelSize(const glm::vec3& voxelSize) {
    engine.PutValue("voxelSize", voxelSize);
    peer->Put(leveldb::WriteOptions(), "voxelSize", std::string(reinterpret_cast<const char*>(&voxelSize), 12));
  }
};

}  // namespace BenchSupport
