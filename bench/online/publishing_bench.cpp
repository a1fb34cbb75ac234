// A published project's download for compare_publishing.py, which times it
// against curl on the same loopback server in the same run:
//
//   publishing_bench URL OUT   DownloadProject of URL into the file OUT
//
// Prints "<bytes> bytes" and exits 0, or says what failed and exits 1.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "online/viewdatasupplier.h"
#include "online/webservice.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s URL OUT\n", argv[0]);
    return 1;
  }
  // As the application starts it.
  WebUtils::Service::GetInstance().Init(3, WebUtils::ConnectionSettings());
  ViewDataSupplier supplier;
  if (!supplier.DownloadProject(argv[1], argv[2])) {
    std::fprintf(stderr, "the download failed\n");
    return 1;
  }
  std::error_code error;
  std::printf("%llu bytes\n", static_cast<unsigned long long>(std::filesystem::file_size(argv[2], error)));
  return 0;
}
