// The table through which the room's classes find their hosts: one host per
// room and interface, found only for that room, replaced by a second
// registration, and destroyed with the rest of the room's when the room
// goes, while other rooms keep theirs; lookups from other threads meanwhile.
#include "misc/roomhost.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Two interfaces of the same shape: the table must keep them apart.
class FirstHost : public RoomHost<FirstHost> {
 public:
  virtual int Answer() const = 0;
};
class SecondHost : public RoomHost<SecondHost> {
 public:
  virtual int Answer() const = 0;
};

template <class Interface>
class CountedHost final : public Interface {
 public:
  CountedHost(int answer, int& destroyed) : m_answer(answer), m_destroyed(destroyed) {}
  ~CountedHost() override { ++m_destroyed; }
  int Answer() const override { return m_answer; }

 private:
  int m_answer;
  int& m_destroyed;
};

// Rooms are only keys to the table: any distinct addresses will do.
const Core* RoomAt(const char* address) { return reinterpret_cast<const Core*>(address); }

TEST(RoomHost, EachRoomFindsItsOwnHostOfEachInterface) {
  const char addresses[2] = {};
  const Core* first = RoomAt(&addresses[0]);
  const Core* second = RoomAt(&addresses[1]);
  int destroyed = 0;
  FirstHost::Register(first, std::make_unique<CountedHost<FirstHost>>(1, destroyed));
  SecondHost::Register(first, std::make_unique<CountedHost<SecondHost>>(2, destroyed));
  FirstHost::Register(second, std::make_unique<CountedHost<FirstHost>>(3, destroyed));

  EXPECT_EQ(FirstHost::Of(nullptr), nullptr);
  ASSERT_NE(FirstHost::Of(first), nullptr);
  EXPECT_EQ(FirstHost::Of(first)->Answer(), 1);
  ASSERT_NE(SecondHost::Of(first), nullptr);
  EXPECT_EQ(SecondHost::Of(first)->Answer(), 2);
  EXPECT_EQ(FirstHost::Of(second)->Answer(), 3);
  EXPECT_EQ(SecondHost::Of(second), nullptr);

  // A second registration replaces the first and destroys it.
  FirstHost::Register(first, std::make_unique<CountedHost<FirstHost>>(4, destroyed));
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(FirstHost::Of(first)->Answer(), 4);

  // A room that goes takes all its hosts; the other room keeps its own.
  RoomHostTable::RemoveAll(first);
  EXPECT_EQ(destroyed, 3);
  EXPECT_EQ(FirstHost::Of(first), nullptr);
  EXPECT_EQ(SecondHost::Of(first), nullptr);
  EXPECT_EQ(FirstHost::Of(second)->Answer(), 3);
  RoomHostTable::RemoveAll(second);
  EXPECT_EQ(destroyed, 4);
  EXPECT_EQ(FirstHost::Of(second), nullptr);

  // Nothing is registered for a null room, and removing a room without
  // hosts changes nothing.
  FirstHost::Register(nullptr, std::make_unique<CountedHost<FirstHost>>(5, destroyed));
  EXPECT_EQ(destroyed, 5);
  EXPECT_EQ(FirstHost::Of(nullptr), nullptr);
  RoomHostTable::RemoveAll(first);
  EXPECT_EQ(destroyed, 5);
}

// Workers look a room's hosts up while the frame thread makes and ends
// other rooms: a room's host is found, whole, for as long as the room lives
// (a host goes only with its room, so a worker of a living room never holds
// a destroyed one).
TEST(RoomHost, LookupsFromOtherThreadsFindTheirRoomWhileOthersComeAndGo) {
  const char addresses[6] = {};
  int destroyed = 0;
  for (int room = 0; room < 3; ++room)
    FirstHost::Register(RoomAt(&addresses[room]), std::make_unique<CountedHost<FirstHost>>(room, destroyed));
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int reader = 0; reader < 3; ++reader) {
    readers.emplace_back([&, reader] {
      while (!stop.load()) {
        const FirstHost* host = FirstHost::Of(RoomAt(&addresses[reader]));
        if (host == nullptr || host->Answer() != reader) wrong.fetch_add(1);
      }
    });
  }
  for (int round = 0; round < 2000; ++round) {
    const int room = 3 + round % 3;
    FirstHost::Register(RoomAt(&addresses[room]), std::make_unique<CountedHost<FirstHost>>(room, destroyed));
    SecondHost::Register(RoomAt(&addresses[room]), std::make_unique<CountedHost<SecondHost>>(room, destroyed));
    RoomHostTable::RemoveAll(RoomAt(&addresses[3 + (round + 1) % 3]));
  }
  stop.store(true);
  for (std::thread& reader : readers) reader.join();
  for (int room = 0; room < 6; ++room) RoomHostTable::RemoveAll(RoomAt(&addresses[room]));
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(destroyed, 3 + 2 * 2000);
}

}  // namespace
