// Blocks of one Zarr reader from eight threads at once: each read opens and
// decodes its own chunks, so every thread must see what one thread reads.
#include <gtest/gtest.h>

#include "foundation/voxels/readers/zarr/zarrreader.h"
#include "readerthreadcheck.h"
#include "scriptfixturefolder.h"

namespace {

TEST(ZarrReaderConcurrency, EightThreadsSeeWhatOneThreadReads) {
  ScriptFixtureFolder fixtures("zarr_fixtures.py");
  ASSERT_TRUE(fixtures.Ready());
  int stores = 0;
  for (const Json::Value& store : fixtures.Manifest()["stores"]) {
    // The Blosc and raw stores of two channels and three frames.
    if (store["axes"].asString() != "tczyx" || store["frames"].asInt() != 3) continue;
    SCOPED_TRACE(store["zattrs"].asString());
    ZarrReader reader;
    ASSERT_TRUE(reader.OpenFile(store["zattrs"].asString()));
    ExpectEightThreadsSeeWhatOneThreadReads(reader, 7);
    ++stores;
  }
  EXPECT_GT(stores, 0);
}

}  // namespace
