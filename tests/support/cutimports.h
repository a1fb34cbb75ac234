#pragma once
// What the tests share that import files cut at many places, each batch of
// cuts in a child process bounded in time and memory, against a Python
// model of what each cut must store.
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbiterator.h"
#include "support/childprocess.h"
#include "support/testfiles.h"

namespace TestSupport {

// What a child answers with its exit code.
enum CutVerdict { k_asModelled = 10, k_mismatch = 11, k_noStore = 12 };

// Every record of the store, keys and values.
inline std::string StoreListing(const ProjectIO::DBAccessor& db) {
  std::string text;
  for (ProjectIO::DBIterator it(db, ""); it.IsValid(); it.Next()) {
    std::string value;
    db.GetRaw(it.GetKey(), value);
    text += it.GetKey() + "=" + value + "\n";
  }
  return text;
}

// How many keys start with `prefix`.
inline int CountUnder(const ProjectIO::DBAccessor& db, const std::string& prefix) {
  int count = 0;
  for (ProjectIO::DBIterator it(db, prefix); it.IsValid(); it.Next()) ++count;
  return count;
}

// Fifty cases to a child (each is bounded, and a store is made once per
// child): `import(store, batch)` runs in the child on a fresh store folder
// under `dir` and answers a CutVerdict. A child that crashes, reports a
// sanitizer finding, grows past a GiB or answers anything but k_asModelled
// fails the test with its standard error; after five such batches the rest
// are not run. `Case` has a `name`.
template <class Case, class Import>
void ImportCutsInChildren(const std::vector<Case>& cases, const std::filesystem::path& dir, Import import) {
  constexpr std::size_t k_batch = 50;
  int failures = 0;
  for (std::size_t first = 0; first < cases.size() && failures < 5; first += k_batch) {
    const std::vector<Case> batch(cases.begin() + static_cast<std::ptrdiff_t>(first),
                                  cases.begin() + static_cast<std::ptrdiff_t>(std::min(first + k_batch, cases.size())));
    const std::filesystem::path store = dir / "store";
    std::filesystem::remove_all(store);
    const std::filesystem::path errors = dir / "child.err";
    const ForkRun child = RunForked([&] { return import(store, batch); }, 60, errors);
    const std::string err = ReadFileBytes(errors);
    const bool ok = child.exited && child.code == k_asModelled && err.find("Sanitizer") == std::string::npos &&
                    err.find("runtime error") == std::string::npos && child.maxResidentKiB < (1L << 20);
    EXPECT_TRUE(ok) << "cases from " << batch.front().name << ": " << child.Describe() << ", peak "
                    << child.maxResidentKiB << " KiB\n"
                    << err;
    if (!ok) ++failures;
  }
}

}  // namespace TestSupport
