// The screensaver's project card and the card record it is made of: the
// record's defaults as written out here, the card against a default record
// field by field, and running out of memory at each allocation of the card.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cards/cardrecord.h"
#include "foundation/voxels/projectcard/projectcard.h"

// Every allocation of the program is counted, and the request numbered
// g_failAt throws as an exhausted heap does.
namespace {
std::atomic<long> g_requests{0};
std::atomic<long> g_allocations{0};  // requests that got memory
std::atomic<long> g_frees{0};
std::atomic<long> g_failAt{0};  // 0: never fail

void* CountedAllocate(std::size_t size) {
  const long number = g_requests.fetch_add(1) + 1;
  const long failAt = g_failAt.load();
  if (failAt != 0 && number == failAt) throw std::bad_alloc();
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  g_allocations.fetch_add(1);
  return p;
}

void CountedFree(void* p) noexcept {
  if (p == nullptr) return;
  g_frees.fetch_add(1);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return CountedAllocate(size); }
void* operator new[](std::size_t size) { return CountedAllocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return CountedAllocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedFree(p); }

namespace {

long Live() { return g_allocations.load() - g_frees.load(); }

// Arms the failure for the nth allocation from now; disarms when it goes.
class FailNthAllocation {
 public:
  explicit FailNthAllocation(long n) { g_failAt = g_requests.load() + n; }
  ~FailNthAllocation() { g_failAt = 0; }
  FailNthAllocation(const FailNthAllocation&) = delete;
  FailNthAllocation& operator=(const FailNthAllocation&) = delete;
};

template <typename T>
bool SameBytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Every member of the record, the texts byte for byte and the numbers bit
// for bit (so that -0.0 does not pass for 0.0).
void ExpectSameFields(const CardRecord& a, const CardRecord& b) {
  EXPECT_TRUE(SameBytes(a.m_user_position, b.m_user_position));
  EXPECT_TRUE(SameBytes(a.m_user_rotation, b.m_user_rotation));
  EXPECT_TRUE(SameBytes(a.m_scene_position, b.m_scene_position));
  EXPECT_TRUE(SameBytes(a.m_scene_rotation, b.m_scene_rotation));
  EXPECT_TRUE(SameBytes(a.m_scene_scale, b.m_scene_scale));
  EXPECT_TRUE(SameBytes(a.m_position_2, b.m_position_2));
  EXPECT_TRUE(SameBytes(a.m_rotation_2, b.m_rotation_2));
  EXPECT_TRUE(SameBytes(a.m_scale_2, b.m_scale_2));
  EXPECT_EQ(a.m_title, b.m_title);
  EXPECT_EQ(a.m_description, b.m_description);
  EXPECT_EQ(a.m_projectName, b.m_projectName);
  EXPECT_EQ(a.m_projectName_2, b.m_projectName_2);
  EXPECT_EQ(a.m_shaderSettings, b.m_shaderSettings);
  EXPECT_EQ(a.m_shaderSettings_2, b.m_shaderSettings_2);
  EXPECT_EQ(a.m_imageFilename, b.m_imageFilename);
  EXPECT_EQ(a.m_imageDataFull, b.m_imageDataFull);
  EXPECT_EQ(a.m_imageDataThumbnail, b.m_imageDataThumbnail);
  EXPECT_EQ(a.m_currentFrame, b.m_currentFrame);
  EXPECT_EQ(a.m_hasPose, b.m_hasPose);
  EXPECT_EQ(a.m_has_2, b.m_has_2);
}

void ExpectVec(const glm::vec3& v, float x, float y, float z) {
  const glm::vec3 expected(x, y, z);
  EXPECT_TRUE(SameBytes(v, expected)) << v.x << ", " << v.y << ", " << v.z;
}

void ExpectIdentity(const glm::quat& q) {
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.y, 0.0f);
  EXPECT_EQ(q.z, 0.0f);
  EXPECT_EQ(q.w, 1.0f);
  EXPECT_FALSE(std::signbit(q.x) || std::signbit(q.y) || std::signbit(q.z));
}

TEST(CardRecord, DefaultsAreTheRecordOfNothing) {
  // Built on storage full of ones, so that a member the constructor leaves
  // alone shows up as garbage rather than as a lucky zero.
  alignas(CardRecord) unsigned char storage[sizeof(CardRecord)];
  std::memset(storage, 0xFF, sizeof storage);
  const CardRecord* card = ::new (storage) CardRecord();

  ExpectVec(card->m_user_position, 0, 0, 0);
  ExpectVec(card->m_scene_position, 0, 0, 0);
  ExpectVec(card->m_position_2, 0, 0, 0);
  ExpectIdentity(card->m_user_rotation);
  ExpectIdentity(card->m_scene_rotation);
  ExpectIdentity(card->m_rotation_2);
  ExpectVec(card->m_scene_scale, 1, 1, 1);
  ExpectVec(card->m_scale_2, 1, 1, 1);
  for (const std::string* text :
       {&card->m_title, &card->m_description, &card->m_projectName, &card->m_projectName_2, &card->m_shaderSettings,
        &card->m_shaderSettings_2, &card->m_imageFilename, &card->m_imageDataFull, &card->m_imageDataThumbnail}) {
    EXPECT_TRUE(text->empty()) << *text;
  }
  EXPECT_EQ(card->m_currentFrame, -1);
  EXPECT_FALSE(card->m_hasPose);
  EXPECT_FALSE(card->m_has_2);
  card->~CardRecord();
}

// Every member away from its default; texts too long to sit inside the
// string object, so that a copy sharing the original's buffer shows.
CardRecord FilledCard() {
  CardRecord card;
  card.m_user_position = {1.5f, -2.25f, 3.0f};
  card.m_user_rotation = glm::quat(0.5f, 0.5f, -0.5f, 0.5f);
  card.m_scene_position = {-7.0f, 8.5f, 9.25f};
  card.m_scene_rotation = glm::quat(0.0f, 1.0f, 0.0f, 0.0f);
  card.m_scene_scale = {2.0f, 2.0f, 2.0f};
  card.m_position_2 = {0.125f, 0.25f, 0.375f};
  card.m_rotation_2 = glm::quat(0.0f, 0.0f, 0.0f, 1.0f);
  card.m_scale_2 = {0.5f, 0.75f, 4.0f};
  const std::string tail(40, 'x');
  card.m_title = "20240102030405" + tail;
  card.m_description = "No Description" + tail;
  card.m_projectName = "brain scan" + tail;
  card.m_projectName_2 = "second project" + tail;
  card.m_shaderSettings = "{\"a\":1}" + tail;
  card.m_shaderSettings_2 = "{\"b\":2}" + tail;
  card.m_imageFilename = "picture.png" + tail;
  card.m_imageDataFull = "iVBORw0KGgo=" + tail;
  card.m_imageDataThumbnail = "iVBORw0KGgoA" + tail;
  card.m_currentFrame = 17;
  card.m_hasPose = true;
  card.m_has_2 = true;
  return card;
}

TEST(CardRecord, CopyConstructionCopiesEveryField) {
  CardRecord original = FilledCard();
  const CardRecord copy(original);
  ExpectSameFields(copy, FilledCard());

  // The copy owns its texts: changing the original leaves it as it was.
  original.m_title[0] = 'Z';
  original.m_imageDataFull.clear();
  original.m_scene_scale.x = 9.0f;
  ExpectSameFields(copy, FilledCard());
}

struct NameCase {
  const char* label;
  std::string name;
};

TEST(MakeProjectCard, NamesItsProjectAndKeepsEveryDefault) {
  const std::vector<NameCase> cases = {
      {"plain", "name"},
      {"UTF-8", "Gro\xC3\x9F" "es Gehirn \xE2\x80\x93 \xE8\x84\xB3 \xF0\x9F\xA7\xA0"},
      {"empty", ""},
      {"inner zero byte", std::string("head\0tail", 9)},
      {"longer than the inline buffer", std::string(300, 'p') + "/q"},
  };
  const CardRecord defaults;
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::shared_ptr<CardRecord> card = MakeProjectCard(c.name);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card.use_count(), 1);
    ASSERT_EQ(card->m_projectName.size(), c.name.size());
    EXPECT_EQ(std::memcmp(card->m_projectName.data(), c.name.data(), c.name.size()), 0);

    CardRecord rest = *card;
    rest.m_projectName.clear();
    ExpectSameFields(rest, defaults);
  }
}

TEST(MakeProjectCard, EachCallMakesItsOwnRecord) {
  const std::shared_ptr<CardRecord> first = MakeProjectCard("one");
  const std::shared_ptr<CardRecord> second = MakeProjectCard("one");
  ASSERT_NE(first.get(), second.get());

  first->m_projectName = "changed";
  first->m_title = "title";
  first->m_user_position = {1.0f, 2.0f, 3.0f};
  first->m_currentFrame = 4;
  first->m_has_2 = true;

  CardRecord expected;
  expected.m_projectName = "one";
  ExpectSameFields(*second, expected);
}

TEST(MakeProjectCard, ReleasingTheLastOwnerFreesEverything) {
  const std::string name(200, 'n');  // held outside the string object
  const long before = Live();
  {
    std::shared_ptr<CardRecord> card = MakeProjectCard(name);
    std::shared_ptr<CardRecord> other = card;
    card.reset();
    EXPECT_EQ(other->m_projectName, name);
  }
  EXPECT_EQ(Live(), before);
}

// The record's storage and its owner are separate allocations; running out
// of memory at either reaches the caller and leaves nothing behind. The
// name is built beforehand so that every allocation counted is the card's.
TEST(MakeProjectCard, RunningOutOfMemoryPropagatesAndLeaksNothing) {
  const std::string name(100, 'm');
  int failures = 0;
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    ASSERT_LT(n, 20) << "the card never got made";
    const long before = Live();
    bool threw = false;
    {
      std::string argument = name;
      FailNthAllocation fault(n);
      try {
        const std::shared_ptr<CardRecord> card = MakeProjectCard(std::move(argument));
        EXPECT_EQ(card->m_projectName, name);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
    }
    EXPECT_EQ(Live(), before);
    if (!threw) break;
    ++failures;
  }
  EXPECT_GE(failures, 2) << "the record and its owner should each have been refused once";
}

}  // namespace
