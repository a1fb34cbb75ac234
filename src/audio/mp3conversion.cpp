/*
 * Holds one process-wide converter pointer and a bounded record of the handles passed to Convert;
 * the pointer is atomic and the record has its own mutex, so threads may set, convert and read at
 * once.
 */
#include "audio/mp3conversion.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace MP3Conversion {
namespace {

std::atomic<Converter> g_converter{nullptr};

struct Record {
  std::mutex mutex;
  std::deque<VF::FileHandle> kept;
  std::size_t count = 0;
};

Record& TheRecord() {
  static Record record;
  return record;
}

}  // namespace

void SetConverter(Converter converter) { g_converter.store(converter); }

VF::FileHandle Convert(VF::FileHandle file) {
  {
    Record& record = TheRecord();
    std::lock_guard<std::mutex> lock(record.mutex);
    record.kept.push_back(file);
    // The 65th call pushes out the first handle, while the count still rises to 65.
    if (record.kept.size() > k_keptCalls) record.kept.pop_front();
    ++record.count;
  }
  // Past the locked block, so a long conversion holds up no other user of the record.
  const Converter converter = g_converter.load();
  return converter != nullptr ? converter(file) : file;
}

std::vector<VF::FileHandle> GetRecordedConversions() {
  Record& record = TheRecord();
  std::lock_guard<std::mutex> lock(record.mutex);
  return {record.kept.begin(), record.kept.end()};
}

std::size_t GetConversionCount() {
  Record& record = TheRecord();
  std::lock_guard<std::mutex> lock(record.mutex);
  return record.count;
}

void ClearRecordedConversions() {
  Record& record = TheRecord();
  std::lock_guard<std::mutex> lock(record.mutex);
  record.kept.clear();
  record.count = 0;
}

}  // namespace MP3Conversion
