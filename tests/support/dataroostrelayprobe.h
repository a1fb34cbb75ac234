#pragma once
// Test access to the dataset relay's transfer reports, which only libcurl
// makes, at its own pace: the progress bar's stride is tried report by
// report.
#include <cstdint>

#include "dataroost/dataroostrelay.h"

class DataRoostRelayProbe {
 public:
  explicit DataRoostRelayProbe(DataRoostRelay& relay) : m(relay) {}

  int Report(std::int64_t uploadTotal, std::int64_t uploaded) {
    return DataRoostRelay::OnUploadProgress(&m, 0, 0, uploadTotal, uploaded);
  }
  std::int32_t CallCount() const { return m.m_progressCallCount; }

 private:
  DataRoostRelay& m;
};
