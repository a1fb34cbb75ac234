// The SlideBook and Olympus layers: a library only from the absolute path of
// their settings, one line naming the setting for every way that fails, and
// without a library no call reaches any library at all.
#include <gtest/gtest.h>

#include <string>

#include "platform/fakevendorcontrol.h"
#include "platform/olympuslibrary.h"
#include "platform/slidebooklibrary.h"
#include "support/testfiles.h"

namespace {

// One way a library setting can be unusable, with the text its error line must contain.
struct Unusable {
  const char* label;
  const char* setting;  // null: unset
  const char* reason;   // a part of the line besides the setting
};

// `library` stands for the complete fake of the layer under test.
std::vector<Unusable> UnusableSettings(const char* incomplete, const char* lacking) {
  // Static because the "relative" row keeps a pointer into this string after the function returns.
  // A second call overwrites it, so a list from an earlier call must no longer be used. For
  // "/build/fake.so" the setting becomes "fake.so".
  static std::string relative;
  relative = std::filesystem::path(incomplete).filename().string();
  return {
      {"unset", nullptr, "not set"},
      {"empty", "", "not set"},
      {"relative", relative.c_str(), "not absolute"},
      {"missing", "/nonexistent/vendor/library.so", "cannot be loaded"},
      {"incomplete", incomplete, lacking},
  };
}

TEST(SlideBookLayer, WithoutAUsableLibraryNothingOpensAndTheLineNamesTheSetting) {
  TestSupport::TempDir folder;
  const auto file = folder / "scan.sld";
  // The file is one the complete fake can open, as the next test shows, so a null result here
  // comes from the setting and not from the file.
  FakeVendor::WriteScript(file, R"({"captures":[{"width":2,"height":2}]})");
  // This is the complete library, whose call record is watched while the setting points elsewhere.
  // A layer that fell back on it would leave calls there.
  const FakeVendor::SlideBookFake fake(FAKE_SLIDEBOOK_LIBRARY);
  ASSERT_TRUE(fake.Loaded());
  for (const Unusable& c : UnusableSettings(FAKE_SLIDEBOOK_INCOMPLETE_LIBRARY, "lacks CreateSlideBookImageReader")) {
    SCOPED_TRACE(c.label);
    FakeVendor::UseSlideBook(c.setting);
    // Cleared in each pass, so the check at its end concerns this setting alone.
    fake.ClearCalls();
    std::string error;
    EXPECT_EQ(Platform::OpenSlideBookFile(file.string(), &error), nullptr);
    EXPECT_NE(error.find(Platform::k_slideBookLibraryVariable), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // The whole failure must fit on one line, so no line break may appear even at its end.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_TRUE(fake.Calls().empty());
  }
}

TEST(SlideBookLayer, TheFactoryOfTheConfiguredLibraryGetsThePathAndZero) {
  TestSupport::TempDir folder;
  const auto file = folder / "scan.sld";
  // The second capture gives only a width, yet it counts: two entries make GetNumCaptures answer
  // 2.
  FakeVendor::WriteScript(file, R"({"captures":[{"width":2,"height":2},{"width":3}]})");
  FakeVendor::UseSlideBook(FAKE_SLIDEBOOK_LIBRARY);
  const FakeVendor::SlideBookFake fake(FAKE_SLIDEBOOK_LIBRARY);
  fake.ClearCalls();
  std::string error;
  Platform::SlideBookImageReader* object = Platform::OpenSlideBookFile(file.string(), &error);
  ASSERT_NE(object, nullptr) << error;
  EXPECT_EQ(object->GetNumCaptures(), 2);
  object->Release();
  // Compares the whole record in order, so an extra call, a changed path or a second argument
  // other than 0 fails.
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"factory " + file.string() + " 0", "GetNumCaptures", "Release"}));

  // A file the library does not open answers no object, and says so.
  EXPECT_EQ(Platform::OpenSlideBookFile((folder / "missing.sld").string(), &error), nullptr);
  // The same string served the successful open before; an exact comparison shows that it holds
  // this message and nothing else.
  EXPECT_EQ(error, "the SlideBook library does not open it");
}

TEST(OlympusLayer, WithoutAUsableLibraryEveryFunctionAnswersNotAvailableAndCallsNothing) {
  const FakeVendor::OlympusFake fake(FAKE_OLYMPUS_LIBRARY);
  ASSERT_TRUE(fake.Loaded());
  for (const Unusable& c : UnusableSettings(FAKE_OLYMPUS_INCOMPLETE_LIBRARY, "lacks ReleaseImage")) {
    SCOPED_TRACE(c.label);
    FakeVendor::UseOlympus(c.setting);
    fake.Reset();
    std::string error;
    EXPECT_FALSE(Olympus::LoadLibrary(&error));
    EXPECT_FALSE(Olympus::LibraryLoaded());
    EXPECT_NE(error.find(Olympus::k_libraryVariable), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;

    // The outputs start with values a failed call must overwrite: a non-null handle, and 5 for the
    // numbers. The address of `marker` serves only as a non-null handle.
    int marker = 0;
    Olympus::Handle handle = &marker;
    std::int32_t count = 5;
    std::uint64_t size = 5;
    EXPECT_EQ(Olympus::Initialize(0), Olympus::k_notAvailable);
    EXPECT_EQ(Olympus::GetAccessor(u"/x.oir", &handle), Olympus::k_notAvailable);
    EXPECT_EQ(handle, nullptr);
    // Set again before the next call, or the null left by GetAccessor would let Open pass without
    // clearing its output. The same holds for the later resets of `handle` and `count`.
    handle = &marker;
    EXPECT_EQ(Olympus::Open(&marker, u"/x.oir", 0, &handle), Olympus::k_notAvailable);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(Olympus::GetNumOfGroups(&marker, &marker, &count), Olympus::k_notAvailable);
    EXPECT_EQ(count, 0);
    handle = &marker;
    EXPECT_EQ(Olympus::GetAreaProperty(&marker, &marker, u"ImageSize", nullptr, &handle), Olympus::k_notAvailable);
    EXPECT_EQ(handle, nullptr);
    count = 5;
    EXPECT_EQ(Olympus::GetPropertyValue(&marker, &marker, u"size", nullptr, 0, &count), Olympus::k_notAvailable);
    EXPECT_EQ(count, 0);
    Olympus::Rectangle rectangle{0, 0, 1, 1};
    EXPECT_EQ(Olympus::GetImageBody(&marker, &marker, &rectangle, nullptr, 0, &size), Olympus::k_notAvailable);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(Olympus::Terminate(), Olympus::k_notAvailable);
    // Covers the failed load and every function called in this pass, Terminate included.
    EXPECT_TRUE(fake.Calls().empty());
  }
  // The configured library, once loaded, is what the functions reach.
  FakeVendor::UseOlympus(FAKE_OLYMPUS_LIBRARY);
  std::string error;
  // Follows five failed loads in the same process, so a failure must not be remembered once the
  // setting is usable.
  ASSERT_TRUE(Olympus::LoadLibrary(&error)) << error;
  EXPECT_EQ(Olympus::Initialize(0), Olympus::k_ok);
  EXPECT_EQ(Olympus::Terminate(), Olympus::k_ok);
  // The record was last reset in the final pass of the loop and was still empty at its end, so
  // these two entries also show that loading by itself calls nothing.
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"Initialize 0", "Terminate"}));
}

}  // namespace
