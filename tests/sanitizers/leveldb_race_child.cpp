// Races for the thread checker to report, or not, under the suppressions
// that tests/sanitizers/tsan-gl.supp keeps for LevelDB. One mode a run:
//   engine-counter  two threads each write to the database, then count in
//                   an int of their own code without a lock: reported;
//   engine-value    one thread writes a value while the other changes the
//                   value's bytes: the copy LevelDB makes races with the
//                   change; hidden by the module suppression (the file
//                   says why it stays), for a check by hand without it;
//   leveldb-only    six threads write and read one database, sharing
//                   nothing else: only LevelDB's own accesses, not reported.
// Usage: leveldb_race_child <mode> <database folder>
#include <leveldb/db.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Reached through a global, not passed: a suppression pattern naming
// LevelDB's types must not match the child's own frames by their
// signatures.
leveldb::DB* g_db = nullptr;
int g_engineCounter = 0;
std::string g_engineValue(4096, 'v');

bool Put(const std::string& key, const std::string& value) {
  return g_db->Put(leveldb::WriteOptions(), key, value).ok();
}

// Neither thread does anything after its count that the other waits for,
// so the two counts are unordered in every interleaving.
void EngineCounter() {
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([t] {
      Put("counter" + std::to_string(t), "x");
      ++g_engineCounter;
    });
  }
  for (std::thread& thread : threads) thread.join();
}

void EngineValue() {
  std::thread writer([] { Put("value", g_engineValue); });
  std::thread changer([] { g_engineValue[100] = 'w'; });
  writer.join();
  changer.join();
}

void LevelDbOnly() {
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t] {
      std::string read;
      for (int i = 0; i < 1000; ++i) {
        const std::string key = "k" + std::to_string(t) + "_" + std::to_string(i % 40);
        Put(key, std::string(64 + i % 50, static_cast<char>('a' + t)));
        g_db->Get(leveldb::ReadOptions(), "k" + std::to_string((t + 1) % 6) + "_" + std::to_string(i % 40), &read);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s engine-counter|engine-value|leveldb-only <database folder>\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  leveldb::Options options;
  options.create_if_missing = true;
  leveldb::DB* opened = nullptr;
  const leveldb::Status status = leveldb::DB::Open(options, argv[2], &opened);
  if (!status.ok()) {
    std::fprintf(stderr, "%s: cannot open the database: %s\n", argv[2], status.ToString().c_str());
    return 2;
  }
  std::unique_ptr<leveldb::DB> db(opened);
  g_db = db.get();
  if (mode == "engine-counter") {
    EngineCounter();
  } else if (mode == "engine-value") {
    EngineValue();
  } else if (mode == "leveldb-only") {
    LevelDbOnly();
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  std::printf("done\n");
  return 0;
}
