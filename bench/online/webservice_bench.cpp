// The web service's two loads for compare_webservice.py, which times them
// against curl on the same loopback server in the same run:
//
//   webservice_bench --gets FILE        every address of FILE (one a line)
//                                       through the service's three workers
//   webservice_bench --download URL OUT one body into the file OUT
//
// Each prints one line ("<count> ok" or "<bytes> bytes") and exits 0, or
// says what failed and exits 1.
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "online/webservice.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/nativefile.h"

namespace {

// The finished callbacks, counted.
struct Ended {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  int failed = 0;
  void Add(const WebUtils::UrlResponsePtr& response) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++count;
      failed += response->IsSucceeded() ? 0 : 1;
    }
    changed.notify_all();
  }
  void WaitFor(int total) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return count >= total; });
  }
};

WebUtils::UrlRequestPtr Get(const std::string& url, Ended& ended) {
  WebUtils::UrlRequestPtr request = WebUtils::UrlRequest::Create();
  request->SetMethod(WebUtils::UrlRequest::GET);
  request->SetUrl(url);
  request->SetFinishedCallback([&ended](WebUtils::UrlResponsePtr response) { ended.Add(response); });
  return request;
}

int Gets(const char* path) {
  std::ifstream in(path);
  std::vector<std::string> urls;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) urls.push_back(line);
  }
  if (urls.empty()) {
    std::fprintf(stderr, "no address in %s\n", path);
    return 1;
  }
  Ended ended;
  {
    // As the application starts it.
    WebUtils::Service service;
    service.Init(3, WebUtils::ConnectionSettings());
    for (const std::string& url : urls) service.AddRequest(Get(url, ended));
    ended.WaitFor(static_cast<int>(urls.size()));
  }
  if (ended.failed != 0) {
    std::fprintf(stderr, "%d of %zu requests failed\n", ended.failed, urls.size());
    return 1;
  }
  std::printf("%zu ok\n", urls.size());
  return 0;
}

int Download(const char* url, const char* out) {
  Ended ended;
  WebUtils::UrlResponsePtr response;
  {
    WebUtils::Service service;
    service.Init(3, WebUtils::ConnectionSettings());
    {
      VF::FileHandle file(new VF::NativeFile(out, VF::IFile::FILE_WRITE), out);
      if (!file.Valid()) {
        std::fprintf(stderr, "cannot write %s\n", out);
        return 1;
      }
      response = service.AddRequest(Get(url, ended), file);
    }
    ended.WaitFor(1);
  }
  if (!response->IsSucceeded()) {
    std::fprintf(stderr, "the download failed: %s\n", response->GetErrorText().c_str());
    return 1;
  }
  // The response holds the file open until it goes.
  response.reset();
  std::ifstream written(out, std::ios::binary | std::ios::ate);
  std::printf("%lld bytes\n", static_cast<long long>(written.tellg()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--gets") == 0) return Gets(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "--download") == 0) return Download(argv[2], argv[3]);
  std::fprintf(stderr, "usage: %s --gets FILE | --download URL OUT\n", argv[0]);
  return 1;
}
