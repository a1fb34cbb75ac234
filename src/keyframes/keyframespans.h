#pragma once
// The rules both key-frame tracks share over their map of key frames (start
// in milliseconds -> value and hold duration): lookup of the span holding a
// time, adding, moving, deleting, and whether a time holds a key frame's
// value or lies in the blend between two.
#include <iterator>
#include <map>
#include <utility>

template <typename Value>
class KeyFrameSpans {
 public:
  struct Entry {
    Value value{};
    int duration = 0;
  };
  using Map = std::map<int, Entry>;

  // What a time shows: nothing (an empty track), one key frame's value, or
  // the blend from `from` (valid at `start`) to `to` (valid at `end`), with
  // the outer neighbours as control points.
  struct Choice {
    enum class Kind { Empty, Hold, Blend } kind = Kind::Empty;
    const Value* held = nullptr;
    const Value* before = nullptr;
    const Value* from = nullptr;
    const Value* to = nullptr;
    const Value* after = nullptr;
    int start = 0;
    int end = 0;
  };

  // A gap this short between a hold's end and the next start is a cut.
  static constexpr int k_cutGap = 100;

  Map& Entries() { return m_entries; }
  const Map& Entries() const { return m_entries; }

  std::pair<int, int> At(int time) const {
    const auto found = Find(time);
    if (found == m_entries.end()) return {-1, -1};
    return {found->first, found->second.duration};
  }

  // A key frame that starts at `time`, or whose span holds the new span
  // strictly inside, takes the new value and keeps its own span; otherwise a
  // new key frame is made (it may overlap a neighbour).
  void Add(int time, int duration, const Value& value) {
    for (auto& [start, entry] : m_entries) {
      if (start == time || (start < time && Sum(time, duration) < Sum(start, entry.duration))) {
        entry.value = value;
        return;
      }
    }
    m_entries[time] = Entry{value, duration};
  }

  bool Move(int time, int newStart, int newDuration) {
    if (newStart < 0) return false;
    const auto found = Find(time);
    if (found == m_entries.end()) return false;
    if (found != m_entries.begin()) {
      const auto& previous = *std::prev(found);
      if (newStart < Sum(previous.first, previous.second.duration) || newStart == previous.first) return false;
    }
    const auto next = std::next(found);
    if (next != m_entries.end()) {
      if (next->first < Sum(newStart, newDuration) || next->first == newStart) return false;
    }
    if (newStart == found->first) {
      found->second.duration = newDuration;
      return true;
    }
    Entry moved{found->second.value, newDuration};
    m_entries.erase(found);
    m_entries[newStart] = std::move(moved);
    return true;
  }

  void Delete(int time) {
    const auto found = Find(time);
    if (found != m_entries.end()) m_entries.erase(found);
  }

  int EndTime() const {
    if (m_entries.empty()) return 0;
    const auto& last = *m_entries.rbegin();
    return Clamp(Sum(last.first, last.second.duration));
  }

  std::map<int, int> List() const {
    std::map<int, int> list;
    for (const auto& [start, entry] : m_entries) list.emplace(start, entry.duration);
    return list;
  }

  Choice Choose(int time) const {
    Choice choice;
    if (m_entries.empty()) return choice;
    const auto b = m_entries.upper_bound(time);
    choice.kind = Choice::Kind::Hold;
    if (b == m_entries.end()) {
      choice.held = &std::prev(b)->second.value;
      return choice;
    }
    if (b == m_entries.begin()) {
      choice.held = &b->second.value;
      return choice;
    }
    const auto a = std::prev(b);
    const long long end = Sum(a->first, a->second.duration);
    if (end == b->first || time < end || end + k_cutGap >= b->first) {
      choice.held = &a->second.value;
      return choice;
    }
    choice.kind = Choice::Kind::Blend;
    choice.from = &a->second.value;
    choice.to = &b->second.value;
    choice.before = a == m_entries.begin() ? choice.from : &std::prev(a)->second.value;
    const auto afterB = std::next(b);
    choice.after = afterB == m_entries.end() ? choice.to : &afterB->second.value;
    choice.start = static_cast<int>(end);
    choice.end = b->first;
    return choice;
  }

 private:
  // Spans are summed in 64 bits: a stored start and duration near the int
  // limit must not wrap into a span that ends before it starts.
  static long long Sum(int start, int duration) { return static_cast<long long>(start) + duration; }
  static int Clamp(long long value) {
    if (value > 2147483647LL) return 2147483647;
    if (value < -2147483647LL - 1) return -2147483647 - 1;
    return static_cast<int>(value);
  }

  typename Map::const_iterator Find(int time) const { return FindIn(m_entries, time); }
  typename Map::iterator Find(int time) { return FindIn(m_entries, time); }
  template <typename M>
  static auto FindIn(M& entries, int time) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->first == time || (it->first < time && time < Sum(it->first, it->second.duration))) return it;
    }
    return entries.end();
  }

  Map m_entries;
};
