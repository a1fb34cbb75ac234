// The SlideBook and Olympus readers through their layers and the scripted
// fake libraries of the tests: planes per second (512 x 512, two 16-bit
// channels) against memcpy of the same bytes in the same run, where the
// fakes hand out one plane or body made once, so the ratio is the layer's
// and the reader's cost; and walks over one Olympus area's properties
// (size, axes, channels, ROIs) through the area property functions against
// the same property calls made directly into the fake. Prints each ratio
// (ours / peer, of time per plane or walk: 1 is the peer's speed).
//
//   vendorread_bench [Google Benchmark options]
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "benchratio.h"
#include "foundation/voxels/readers/olympus/olympusareaproperties.h"
#include "foundation/voxels/readers/olympus/olympusreader.h"
#include "foundation/voxels/readers/slidebook/iiireader.h"
#include "platform/olympuslibrary.h"
#include "platform/slidebooklibrary.h"
#include "support/testfiles.h"

namespace {

// The sides in both plane scripts come from this constant through k_side_text, so one change here
// reaches the files as well as the block sizes.
constexpr int k_side = 512;
// The scripts spell this count out as a literal 16 ("planes":16 and "maxSize":16), so the three
// must change together: the loops wrap z at this number and would otherwise ask for planes the
// file lacks.
constexpr int k_planes = 16;
// Two channels of two bytes per sample: 512 * 512 * 2 * 2 = 1,048,576 bytes, the amount each plane
// benchmark and the memcpy count per iteration.
constexpr std::size_t k_planeBytes = static_cast<std::size_t>(k_side) * k_side * 2 * 2;

// Made on the first call and shared by the benchmarks; being static, it outlives each reader and
// Area that opens a file in it.
TestSupport::TempDir& Folder() {
  static TestSupport::TempDir folder;
  return folder;
}

// Google Benchmark calls a benchmark function several times, for calibration and for the
// repetitions, so the same name is written again with the same script on each call.
std::string Write(const std::string& name, const std::string& script) {
  const auto path = Folder() / name;
  TestSupport::WriteFileBytes(path, script);
  return path.string();
}

const std::string k_side_text = std::to_string(k_side);

void BM_SlideBookPlane(benchmark::State& state) {
  // Set before the reader opens its file, since the layer finds the fake through this variable;
  // the final 1 replaces a value already in the environment.
  setenv(Platform::k_slideBookLibraryVariable, FAKE_SLIDEBOOK_LIBRARY, 1);
  IIIReader reader;
  if (!reader.OpenFile(Write("bench.sld", R"({"samePlanes":true,"record":false,"captures":[{"width":)" + k_side_text +
                                              R"(,"height":)" + k_side_text + R"(,"planes":16,"channels":2}]})"))) {
    state.SkipWithError("the fake SlideBook library does not open the file");
    return;
  }
  int z = 0;
  for (auto _ : state) {
    const Raster plane = reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(k_side, k_side, 1), 0);
    benchmark::DoNotOptimize(plane.GetScanLinePtr(0, 0));
    // Steps through z = 0 ... 15 and back to 0, so successive reads ask for different planes.
    z = (z + 1) % k_planes;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_planeBytes));
}
BENCHMARK(BM_SlideBookPlane)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_OlympusPlane(benchmark::State& state) {
  setenv(Olympus::k_libraryVariable, FAKE_OLYMPUS_LIBRARY, 1);
  OlympusReader reader;
  if (!reader.OpenFile(Write("bench.oir", R"({"sameBodies":true,"record":false,"area":{"ImageSize":[)" +
                                              k_side_text + "," + k_side_text +
                                              R"(],"axes":[{"name":"ZSTACK","maxSize":16}],"enabled":["A","B"],)"
                                              R"("channelInfo":{"A":{"depth":2},"B":{"depth":2}}}})"))) {
    state.SkipWithError("the fake Olympus library does not open the file");
    return;
  }
  // Both channels are included so that a plane holds the same 1,048,576 bytes as the memcpy it is
  // divided by.
  reader.SetIncludedChannels({0, 1});
  int z = 0;
  for (auto _ : state) {
    const Raster plane = reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(k_side, k_side, 1), 0);
    benchmark::DoNotOptimize(plane.GetScanLinePtr(0, 0));
    z = (z + 1) % k_planes;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_planeBytes));
}
BENCHMARK(BM_OlympusPlane)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The fakes' own buffers copied out: two channel planes of 16 bits.
void BM_PlaneMemcpy(benchmark::State& state) {
  // Both vectors are filled on construction, so their pages are already touched when timing starts
  // and the loop measures the copy alone.
  std::vector<std::uint8_t> source(k_planeBytes, 7);
  std::vector<std::uint8_t> target(k_planeBytes);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), k_planeBytes);
    benchmark::DoNotOptimize(target.data());
    // Makes the compiler treat the copied bytes as read, so it cannot drop the memcpy whose result
    // nobody uses.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_planeBytes));
}
BENCHMARK(BM_PlaneMemcpy)->Unit(benchmark::kMillisecond)->Repetitions(5);

// BM_OlympusDirectWalk repeats the names ZSTACK, TIMELAPSE, A, B and r as literals, so a change to
// the axes, channels or ROIs here needs the same change there, or the two walks no longer do equal
// work.
const char* const k_walkScript = R"({"record":false,"area":{"ImageSize":[64,64],
  "axes":[{"name":"ZSTACK","start":0,"end":9,"step":1,"maxSize":10},{"name":"TIMELAPSE","start":0,"end":2,"step":1,
  "maxSize":3}],"enabled":["A","B"],"channelInfo":{"A":{"name":"red","depth":2},"B":{"name":"green","depth":2}},
  "rois":[{"id":"r","type":"PointROI"}]}})";

// The first area of the walk's file, opened through the layer.
struct Area {
  // Each handle stays null until its own step of Open succeeds, which is how the destructor knows
  // what to release.
  Olympus::Handle accessor = nullptr, file = nullptr, group = nullptr, area = nullptr;
  bool Open() {
    setenv(Olympus::k_libraryVariable, FAKE_OLYMPUS_LIBRARY, 1);
    std::string error;
    if (!Olympus::LoadLibrary(&error)) return false;
    const std::u16string path = std::filesystem::path(Write("walk.oir", k_walkScript)).u16string();
    // Each step needs the handle from the one before, and && stops at the first failure: if
    // GetGroup fails, accessor and file are set while group and area remain null.
    return Olympus::GetAccessor(path.c_str(), &accessor) == Olympus::k_ok &&
           Olympus::Open(accessor, path.c_str(), 0, &file) == Olympus::k_ok &&
           Olympus::GetGroup(accessor, file, 0, &group) == Olympus::k_ok &&
           Olympus::GetArea(accessor, group, 0, 0, &area) == Olympus::k_ok;
  }
  // Releases in the reverse order of opening, with the accessor last because the other three calls
  // take it. This also cleans up after an Open that stopped halfway.
  ~Area() {
    if (area != nullptr) Olympus::ReleaseArea(accessor, area);
    if (group != nullptr) Olympus::ReleaseGroup(accessor, group);
    if (file != nullptr) Olympus::Close(accessor, file);
    if (accessor != nullptr) Olympus::ReleaseAccessor(&accessor);
  }
};

void BM_OlympusPropertyWalk(benchmark::State& state) {
  Area area;
  if (!area.Open()) {
    state.SkipWithError("the fake Olympus library does not open the file");
    return;
  }
  // The area is opened outside the loop, so only the property reads are timed, in the order the
  // direct walk follows.
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadOlympusImageSize(area.accessor, area.area));
    benchmark::DoNotOptimize(ReadOlympusAxes(area.accessor, area.area));
    benchmark::DoNotOptimize(ReadOlympusChannels(area.accessor, area.area));
    benchmark::DoNotOptimize(ReadOlympusRoiTypes(area.accessor, area.area));
  }
}
BENCHMARK(BM_OlympusPropertyWalk)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The same calls into the fake's entry points themselves, in the same
// order, keeping nothing of the answers.
struct Direct {
  using GetProperty = Olympus::Result (*)(Olympus::Handle, Olympus::Handle, const char16_t*,
                                          const Olympus::PropertyParameters*, Olympus::Handle*);
  using GetValue = Olympus::Result (*)(Olympus::Handle, Olympus::Handle, const char16_t*, Olympus::ValueRecord*,
                                       std::int32_t, std::int32_t*);
  using Release = Olympus::Result (*)(Olympus::Handle, Olympus::Handle);
  // The benchmark fills these members by position in a braced list, so their order must match it.
  // The pointers come from dlsym by a cast, so nothing checks the signatures above against the
  // library.
  GetProperty getProperty;
  GetValue getValue;
  Release release;
  // Borrowed from an Area, which must outlive this object and does the releasing.
  Olympus::Handle accessor, area;
  // Shared by all values: each fill overwrites the one before.
  Olympus::ValueRecord records[8];

  // One property with its values, each counted and then filled.
  std::int32_t Property(const char16_t* name, const char16_t* parameter, const char16_t* value,
                        std::initializer_list<const char16_t*> values) {
    // Both structures live on the stack for the length of this call; a null parameter name sends
    // no parameters at all.
    Olympus::PropertyParameter entry{parameter, value};
    Olympus::PropertyParameters parameters{1, &entry};
    Olympus::Handle property = nullptr;
    if (getProperty(accessor, area, name, parameter != nullptr ? &parameters : nullptr, &property) != 0) return 0;
    std::int32_t count = 0;
    for (const char16_t* v : values) {
      // Cleared for each value, so a failed query cannot pass on the previous value's count.
      count = 0;
      // The first call, with no buffer and capacity 0, only asks for the count; the second fetches
      // the records, at most 8. A count of 2 gives a capacity of 2, a count of 12 a capacity of 8.
      if (getValue(accessor, property, v, nullptr, 0, &count) == 0 && count > 0) {
        getValue(accessor, property, v, records, count < 8 ? count : 8, &count);
      }
    }
    release(accessor, property);
    // The count of the last value only, not a sum: for {name, depth} it is depth's.
    return count;
  }
};

void BM_OlympusDirectWalk(benchmark::State& state) {
  Area area;
  // Opening a library already loaded from the same path yields the same instance, so the handles
  // that Area gets through the layer are valid in the functions looked up here.
  void* fake = dlopen(FAKE_OLYMPUS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!area.Open() || fake == nullptr) {
    state.SkipWithError("the fake Olympus library does not open the file");
    return;
  }
  Direct direct{reinterpret_cast<Direct::GetProperty>(dlsym(fake, "GetAreaProperty")),
                reinterpret_cast<Direct::GetValue>(dlsym(fake, "GetPropertyValue")),
                reinterpret_cast<Direct::Release>(dlsym(fake, "ReleaseProperty")), area.accessor, area.area, {}};
  // One walk asks for 11 properties and 19 values, each value taking up to two calls. Axis,
  // channel and ROI names are given as literals instead of being read from the answers.
  for (auto _ : state) {
    direct.Property(u"ImageSize", nullptr, nullptr, {u"size"});
    direct.Property(u"Axes", nullptr, nullptr, {u"axisName"});
    for (const char16_t* axis : {u"ZSTACK", u"TIMELAPSE"}) {
      direct.Property(u"AxisInfo", u"axisName", axis, {u"start", u"end", u"step", u"maxSize"});
    }
    direct.Property(u"EnabledChannelIdList", nullptr, nullptr, {u"id"});
    for (const char16_t* id : {u"A", u"B"}) {
      direct.Property(u"ImageChannelIdList", u"channelId", id, {u"id"});
      direct.Property(u"ChannelInfo", u"channelId", id, {u"name", u"depth"});
    }
    direct.Property(u"ImagingROIList", nullptr, nullptr, {u"id"});
    direct.Property(u"ImagingROIInfo", u"roiId", u"r", {u"type"});
    benchmark::ClobberMemory();
  }
  // Gives back only the reference taken by dlopen above; area is released after this, when the
  // function returns, through the layer.
  dlclose(fake);
}
BENCHMARK(BM_OlympusDirectWalk)->Unit(benchmark::kMillisecond)->Repetitions(5);

class Reporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    // Each pair names ours first and the peer second, and the names must match the registered
    // benchmarks. Both plane readers share one memcpy peer because they deliver the same number of
    // bytes.
    PrintPairRatios({{"BM_SlideBookPlane", "BM_PlaneMemcpy"},
                     {"BM_OlympusPlane", "BM_PlaneMemcpy"},
                     {"BM_OlympusPropertyWalk", "BM_OlympusDirectWalk"}},
                    22, 20);
  }
};

}  // namespace

int main(int argc, char** argv) {
  return BenchSupport::RunAndPrintRatios<Reporter>(argc, argv);
}
