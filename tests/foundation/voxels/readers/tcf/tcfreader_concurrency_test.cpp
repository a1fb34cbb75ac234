// Blocks of one TCF reader from eight threads at once, relying on the HDF5
// library's global lock: every thread must see what one thread reads.
#include <gtest/gtest.h>

#include "foundation/voxels/readers/tcf/tcfreader.h"
#include "readerthreadcheck.h"
#include "scriptfixturefolder.h"

namespace {

TEST(TCFReaderConcurrency, EightThreadsSeeWhatOneThreadReads) {
  ScriptFixtureFolder fixtures("tcf_fixtures.py");
  ASSERT_TRUE(fixtures.Ready());
  for (const char* name : {"ri", "fl"}) {
    SCOPED_TRACE(name);
    TCFReader reader;
    ASSERT_TRUE(reader.OpenFile(fixtures.Manifest()["files"][name]["path"].asString()));
    ExpectEightThreadsSeeWhatOneThreadReads(reader, 11);
  }
}

}  // namespace
