#include "audio/mp3utils.h"

#include <deque>
#include <mutex>

namespace {

struct Record {
  std::mutex mutex;
  std::deque<VF::FileHandle> calls;
  std::size_t count = 0;
};

Record& Calls() {
  static Record record;
  return record;
}

}  // namespace

VF::FileHandle MP3Utils::ConvertMemoryFileToMP3(VF::FileHandle file) {
  Record& record = Calls();
  std::lock_guard<std::mutex> lock(record.mutex);
  record.calls.push_back(file);
  while (record.calls.size() > k_keptCalls) record.calls.pop_front();
  ++record.count;
  return file;
}

std::vector<VF::FileHandle> MP3Utils::GetRecordedConversions() {
  Record& record = Calls();
  std::lock_guard<std::mutex> lock(record.mutex);
  return {record.calls.begin(), record.calls.end()};
}

std::size_t MP3Utils::GetConversionCount() {
  Record& record = Calls();
  std::lock_guard<std::mutex> lock(record.mutex);
  return record.count;
}

void MP3Utils::ClearRecordedConversions() {
  Record& record = Calls();
  std::lock_guard<std::mutex> lock(record.mutex);
  record.calls.clear();
  record.count = 0;
}
