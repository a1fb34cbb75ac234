// The shared record encodings against layouts built independently by
// scripts/records_oracle.py (Python's struct module), and against the
// fixtures of hand-written bytes below.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>

#include "support/testfiles.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisationrecords.h"

// The largest single request made of the global allocator, so that a test
// can show that a lying count was not turned into a reservation.
namespace {
// Atomic because the global operator new can be called from any thread. A test sets it to zero
// just before the read it wants to measure.
std::atomic<std::size_t> g_largestAllocation{0};

// The allocator behind the replaced operator new forms: notes the size if it is a new maximum,
// then takes the memory from malloc.
void* TrackedAllocate(std::size_t size) {
  std::size_t seen = g_largestAllocation.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends either when this size is stored or when
  // another thread has stored one at least as large. Relaxed order is enough because the number
  // guards no other memory.
  while (size > seen && !g_largestAllocation.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
  // malloc(0) may return null, but operator new has to return a valid pointer even for size 0, so
  // one byte is requested.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace

// These replace the global operators for the whole test program, so allocations inside the
// standard containers are measured too.
void* operator new(std::size_t size) { return TrackedAllocate(size); }
void* operator new[](std::size_t size) { return TrackedAllocate(size); }
// A noexcept function that let bad_alloc escape would end the program, so the failure is turned
// into the null pointer that callers of this form expect.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return TrackedAllocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// Memory from the operators above comes from malloc, so each form of delete must release it with
// free. The sized forms ignore the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace VFSerialisation;
using TestSupport::BytesToHex;
using TestSupport::HexToBytes;

// --- The independent layouts ------------------------------------------------

struct Span {
  // Offset from the beginning of the record, not of the stream.
  std::size_t start;
  std::size_t width;
  char code;  // see records_oracle.py
};

// The spans must be in ascending order, because SpanAt takes the first one that reaches past a
// position.
struct Layout {
  std::string bytes;
  std::vector<Span> spans;
};

// Runs the script on the first call and keeps the parsed result for the rest of the program. If
// the script fails, the exception leaves the static uninitialised, so the next call tries again.
const std::map<std::string, Layout>& Oracle() {
  static const std::map<std::string, Layout> layouts = [] {
    std::string output;
    const std::string command =
        std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/records_oracle.py");
    if (TestSupport::RunCommand(command, &output) != 0) throw std::runtime_error("records_oracle.py failed");
    std::map<std::string, Layout> parsed;
    std::istringstream lines(output);
    std::string kind;
    Layout* current = nullptr;
    // The output is read as words. A "case" line carries a name and the record's bytes as one
    // unbroken hex word; any other line is a span of the latest case, so a case line has to come
    // first.
    while (lines >> kind) {
      if (kind == "case") {
        std::string name, hex;
        lines >> name >> hex;
        // A std::map does not move its elements when it grows, so this pointer stays valid while
        // spans are added.
        current = &parsed[name];
        current->bytes = HexToBytes(hex);
      } else {
        Span span{};
        lines >> span.start >> span.width >> span.code;
        current->spans.push_back(span);
      }
    }
    return parsed;
  }();
  return layouts;
}

// Builds the whole error text, so that the tests compare complete messages and not fragments.
std::string Message(const char* primitive, int line) {
  return std::string("IO Error. Failed on ") + primitive + " in VFSerialisation line " + std::to_string(line);
}

// The primitives' names and lines as the format fixes them.
std::string ReadMessage(char code) {
  switch (code) {
    case 'f': return Message("ReadFloat", 239);
    case 'd': return Message("ReadDouble", 247);
    case 'i': return Message("ReadInt", 191);
    case 'I': return Message("ReadUInt", 199);
    case 'h': return Message("ReadInt16", 207);
    case 'H': return Message("ReadUInt16", 215);
    case 'n': return Message("ReadInt", 191);
    // A string's length has its own line number, 152, although it carries the same name as the
    // plain ReadInt at 191. That tells a cut in a text's length from a cut in an ordinary integer
    // or count.
    case 'L': return Message("ReadInt", 152);
    case 's': return Message("Read", 159);
  }
  // Returned rather than thrown: the text matches no real message, so the comparison fails and
  // shows it.
  return "unknown span code";
}

std::string WriteMessage(char code) {
  switch (code) {
    case 'f': return Message("WriteFloat", 126);
    case 'd': return Message("WriteDouble", 134);
    // Unlike reading, writing uses one primitive for plain integers, counts and string lengths.
    case 'i': case 'n': case 'L': return Message("WriteInt", 78);
    case 'I': return Message("WriteUInt", 86);
    case 'h': return Message("WriteInt16", 94);
    case 'H': return Message("WriteUInt16", 102);
    // Text is written byte by byte but read as one block, so the two directions name different
    // primitives for it.
    case 's': return Message("WriteByte", 70);
  }
  return "unknown span code";
}

// The span that the stream's end at byte `end` cuts.
const Span& SpanAt(const Layout& layout, std::size_t end) {
  for (const Span& span : layout.spans)
    if (span.start + span.width > end) return span;
  // Reached when the end is not short of the record, which the callers rule out by passing smaller
  // positions only.
  throw std::logic_error("no span past the end");
}

// --- The values, the same as the oracle's --------------------------------------

CountingPointManager::ColorPoint PointA() { return {{1.5f, -2.25f, 1024.125f}, 7, -3}; }
// Holds the largest 32-bit integer, so a field written too narrow would show.
CountingPointManager::ColorPoint PointB() { return {{0.0f, 0.0f, -0.5f}, 0, 2147483647}; }

LabelManager::PlacedLabelInfo LabelAbc() { return {{1.0f, 2.0f, 3.0f}, "abc", 0.75f}; }

DecoratorToolManager::Arrow MakeArrow() {
  DecoratorToolManager::Arrow arrow;
  arrow.a = {1, 2, 3, 1};
  arrow.b = {4, 5, 6, 1};
  arrow.threshold_along = {0, 1};
  arrow.color = {240, 0, 15, 255};
  arrow.alternativeColor = {255, 255, 255, 255};
  arrow.length = 5.5f;
  arrow.aRadius = 0.001f;
  arrow.bRadius = 0.25f;
  arrow.isSelected = true;
  arrow.id = 42;
  return arrow;
}

// The selection is a parameter so that a test can show it has no effect on the bytes.
DecoratorToolManager::Box MakeBox(bool selected) {
  DecoratorToolManager::Box box;
  box.min = {-1, -2, -3, 1};
  box.max = {1, 2, 3, 1};
  box.color = {0, 240, 15, 255};
  box.alternativeColor = {255, 255, 255, 255};
  box.edgeRadius = 0.125f;
  box.isSelected = selected;
  box.id = 7;
  return box;
}

MeasuringToolManager::AngleAnchor MakeAngle() { return {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, 90.0f}; }

// The second anchor lies at (3, 4, 0), which is 5 from the origin, hence the 5.0 values.
std::vector<MeasuringToolManager::Anchor> MakeAnchors() { return {{{0, 0, 0}, 0.0f, 0.0f}, {{3, 4, 0}, 5.0f, 5.0f}}; }

DrawingManager::DrawingNode MakeNode() {
  DrawingManager::DrawingNode node;
  node.position = {1, 2, 3};
  node.normal = {0, 0, 1};
  node.color = {255, 127, 0};
  node.size = 0.5f;
  // The largest 16-bit value; a signed or wider encoding would give other bytes.
  node.strokeId = 0xFFFF;
  node.command = 2;
  node.brushMode = 1;
  return node;
}

MaskStroke MakeMaskStroke() {
  MaskStroke stroke;
  stroke.position = {10, 20, 30};
  stroke.radius = 2.5f;
  stroke.flags = 0x40005;
  // Fills the matrix with 1 to 16, column by column. No two elements are equal, so a transposed or
  // shifted matrix changes the bytes.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) stroke.inverseCubeRotation[c][r] = static_cast<float>(c * 4 + r + 1);
  return stroke;
}

WhiteboardStroke MakeWhiteboardStroke() { return {{10, 20}, {-30, 40}, {1, 2, 3, 255}, 1.0f}; }

// Keys are inserted as 5, then 1, so the bytes match only if the map is written in key order.
// Series 1 has no positions and covers the empty inner list.
std::map<int, OnionTrackingManager::OnionPointSeries> MakeSeriesMap() {
  std::map<int, OnionTrackingManager::OnionPointSeries> series;
  series[5].m_color = {0, 128, 255};
  series[5].m_framePositions = {{2, {1, 2, 3}}, {-1, {0.5f, 0, 0}}};
  series[1].m_color = {1, 1, 1};
  return series;
}

// Built on the heap, since the table is about 85 KB.
std::unique_ptr<Int16RowTable> MakeRowTable() {
  auto table = std::make_unique<Int16RowTable>();
  for (std::size_t r = 0; r < Int16RowTable::k_rowCount; ++r) {
    // Spreads the values over the 16-bit range: row 0 starts at -32768, and row 1 at 7919 - 32768
    // = -24849. Neighbouring rows and columns differ, so a misplaced one is noticed.
    for (std::size_t i = 0; i < Int16RowTable::k_rowLength; ++i)
      table->rows[r].values[i] = static_cast<std::int16_t>(static_cast<int>((r * 7919 + i * 31) % 65536) - 32768);
    table->rows[r].timestamp = static_cast<double>(r) + 0.5;
  }
  table->trailer = -123456;
  return table;
}

// Here the elements run from 0 to 15, column by column. "mesh" is listed before "arm", but the map
// holds them in alphabetical order.
std::map<std::string, glm::mat4> MakeMeshMatrices() {
  glm::mat4 mesh(0.0f);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) mesh[c][r] = static_cast<float>(c * 4 + r);
  return {{"mesh", mesh}, {"arm", glm::mat4(1.0f)}};
}

// --- One row of the table per record -------------------------------------------

VF::FileHandle NewAppendable() { return VF::FileHandle(new VF::MemoryFileAppenable(), "mem"); }
// Callers pass temporary strings, so this depends on MemoryFile keeping its own copy of the bytes.
VF::FileHandle ReaderOf(const std::string& bytes) { return VF::FileHandle(new VF::MemoryFile(bytes.data(), bytes.size()), "mem"); }
// The size is given explicitly because records contain zero bytes, which would end a plain C
// string.
std::string Contents(const VF::FileHandle& file) { return std::string(file.GetPointerConst(), file.GetSize()); }

// Hides the record's type behind functions, so that one loop can run the same test over unrelated
// types.
struct RecordCase {
  // Also the key into the oracle's output; the two spellings have to agree.
  std::string name;
  std::function<void(const VF::FileHandle&)> write;       // Write(handle, value)
  std::function<void(WriteContext&)> writeDirect;         // Write(context, value)
  std::function<void(const VF::FileHandle&)> read;        // Read into a fresh value
  std::function<void(const VF::FileHandle&, const VF::FileHandle&)> readThenWrite;
};

template <typename T>
RecordCase Case(std::string name, std::shared_ptr<const T> value) {
  // The lambdas share the value through the pointer. std::function copies its callable, and with a
  // shared pointer that does not copy the record, which matters for the large state table.
  return {std::move(name),
          [value](const VF::FileHandle& file) { Write(file, *value); },
          [value](WriteContext& context) { Write(context, *value); },
          [](const VF::FileHandle& file) {
            // A new value for each read, on the heap because the state table is one of the types.
            auto fresh = std::make_unique<T>();
            Read(file, *fresh);
          },
          [](const VF::FileHandle& in, const VF::FileHandle& out) {
            auto fresh = std::make_unique<T>();
            Read(in, *fresh);
            Write(out, *fresh);
          }};
}

template <typename T>
RecordCase Case(std::string name, T value) {
  // With T named, only the overload that takes a shared pointer fits, so this does not call
  // itself.
  return Case<T>(std::move(name), std::make_shared<const T>(std::move(value)));
}

// Adding a record here also needs a case of the same name in records_oracle.py; otherwise LayoutOf
// throws.
std::vector<RecordCase> AllCases() {
  using Pairs16 = std::vector<std::pair<std::uint16_t, std::uint32_t>>;
  using FloatPairs = std::vector<std::pair<float, float>>;
  using ColourPoints = std::vector<std::pair<float, glm::vec3>>;
  std::vector<RecordCase> cases;
  cases.push_back(Case("ColorPoint", PointA()));
  cases.push_back(Case("ColorPointList", std::vector{PointA(), PointB()}));
  cases.push_back(Case("PlacedLabelInfo", LabelAbc()));
  // Covers an empty text and one beyond ASCII: the two escaped bytes are a single character in
  // UTF-8, so the text has 10 characters but 11 bytes, and a length counted in characters would be
  // wrong.
  cases.push_back(Case("PlacedLabelInfoList",
                       std::vector<LabelManager::PlacedLabelInfo>{
                           LabelAbc(), {{-1.0f, 0.0f, 0.5f}, "", 2.0f}, {{0, 0, 0}, "Zellkern \xC3\xBC", 1.0f}}));
  cases.push_back(Case("Arrow", MakeArrow()));
  cases.push_back(Case("ArrowList", std::vector{MakeArrow(), MakeArrow()}));
  cases.push_back(Case("Box", MakeBox(true)));
  cases.push_back(Case("BoxList", std::vector{MakeBox(false)}));
  cases.push_back(Case("AngleAnchor", MakeAngle()));
  cases.push_back(Case("AngleAnchorList", std::vector{MakeAngle()}));
  cases.push_back(Case("DistanceMeasurement", MakeAnchors()));
  // The second measurement has no anchors, so an empty inner list is covered between counts.
  cases.push_back(Case("DistanceMeasurementList",
                       std::vector<std::vector<MeasuringToolManager::Anchor>>{MakeAnchors(), {}}));
  cases.push_back(Case("DrawingNode", MakeNode()));
  cases.push_back(Case("DrawingNodeList", std::vector{MakeNode()}));
  cases.push_back(Case("MaskStroke", MakeMaskStroke()));
  cases.push_back(Case("MaskStrokeList", std::vector{MakeMaskStroke()}));
  cases.push_back(Case("WhiteboardStroke", MakeWhiteboardStroke()));
  cases.push_back(Case("WhiteboardStrokeList", std::vector{MakeWhiteboardStroke()}));
  cases.push_back(Case("OnionPointSeries", MakeSeriesMap()[5]));
  cases.push_back(Case("OnionPointSeriesMap", MakeSeriesMap()));
  // The table is already on the heap and is handed over as a pointer, so it is not copied. T is
  // named because the argument is the pointer and not the value.
  cases.push_back(Case<Int16RowTable>("Int16RowTable", std::shared_ptr<const Int16RowTable>(MakeRowTable())));
  cases.push_back(Case("StringList", std::vector<std::string>{"", "a", "xyz"}));
  cases.push_back(Case("IntIntMap", std::map<int, int>{{3, 30}, {1, 10}}));
  cases.push_back(Case("StringFloatMap", std::map<std::string, float>{{"b", 0.5f}, {"a", 1.0f}}));
  cases.push_back(Case("StringMat4Map", MakeMeshMatrices()));
  cases.push_back(Case("MaskTexelPairs", Pairs16{{1, 0xFF00FF00u}, {65535, 7}}));
  cases.push_back(Case("OpacityPoints", FloatPairs{{0.0f, 0.0f}, {0.5f, 1.0f}}));
  cases.push_back(Case("ColourPoints", ColourPoints{{0.25f, {1, 0, 0}}, {1.0f, {0, 0.5f, 1}}}));
  return cases;
}

const Layout& LayoutOf(const RecordCase& c) {
  auto found = Oracle().find(c.name);
  // A missing case stops the test here, rather than being compared with an empty layout.
  if (found == Oracle().end()) throw std::logic_error("the oracle has no case " + c.name);
  return found->second;
}

// Every end position for small records; for the large state table the
// edges of its first rows, its end and a stride through the rest.
std::vector<std::size_t> EndPositions(std::size_t size) {
  std::vector<std::size_t> ends;
  if (size <= 4096) {
    for (std::size_t end = 0; end < size; ++end) ends.push_back(end);
    return ends;
  }
  for (std::size_t end = 0; end < 64; ++end) ends.push_back(end);
  // A row is 2708 bytes of 16-bit values and an 8-byte double, 2716 in all. This range therefore
  // covers the end of the first row's values, its double and the start of the second row.
  for (std::size_t end = 2690; end < 2740; ++end) ends.push_back(end);
  // The second row's double begins at 2716 + 2708 = 5424 and ends at 5432, inside this range.
  for (std::size_t end = 5410; end < 5440; ++end) ends.push_back(end);
  // An odd step, so the cuts fall on both the first and the second byte of the 16-bit values. A
  // position listed twice merely repeats a check.
  for (std::size_t end = 64; end < size; end += 997) ends.push_back(end);
  // The last 16 bytes hold two 16-bit values, the last row's double and the 4-byte trailer.
  for (std::size_t end = size - 16; end < size; ++end) ends.push_back(end);
  return ends;
}

// --- Tests ----------------------------------------------------------------------

TEST(RecordEncodings, EveryRecordWritesTheIndependentLayout) {
  for (const RecordCase& c : AllCases()) {
    SCOPED_TRACE(c.name);
    const Layout& layout = LayoutOf(c);

    VF::FileHandle viaHandle = NewAppendable();
    c.write(viaHandle);
    EXPECT_EQ(BytesToHex(Contents(viaHandle)), BytesToHex(layout.bytes));
    EXPECT_EQ(viaHandle.Tell(), layout.bytes.size()) << "the caller's handle sees the advanced position";

    // The direct entry, nested after other bytes on a context, writes the
    // same bytes.
    VF::FileHandle viaContext = NewAppendable();
    WriteContext context(viaContext);
    // Little-endian, so it comes out as 04 03 02 01. The record then begins at offset 4, which
    // shows that its encoding does not depend on starting at the beginning of the stream.
    WriteInt(context.file, 0x01020304);
    c.writeDirect(context);
    EXPECT_EQ(BytesToHex(Contents(viaContext)), BytesToHex(std::string("\x04\x03\x02\x01", 4) + layout.bytes));
  }
}

TEST(RecordEncodings, EveryRecordReadsBackToTheSameBytes) {
  for (const RecordCase& c : AllCases()) {
    SCOPED_TRACE(c.name);
    const Layout& layout = LayoutOf(c);
    // The extra bytes give a reader that goes too far something to consume, so the position check
    // below would catch it.
    VF::FileHandle in = ReaderOf(layout.bytes + "tail");
    VF::FileHandle out = NewAppendable();
    // Values are compared by writing them again, so the record types need no equality operator.
    c.readThenWrite(in, out);
    EXPECT_EQ(in.Tell(), layout.bytes.size()) << "reads exactly the record, no more";
    EXPECT_EQ(BytesToHex(Contents(out)), BytesToHex(layout.bytes));
  }
}

TEST(RecordEncodings, ReadingARecordCutShortNamesThePrimitiveThatRanOut) {
  for (const RecordCase& c : AllCases()) {
    SCOPED_TRACE(c.name);
    const Layout& layout = LayoutOf(c);
    for (std::size_t end : EndPositions(layout.bytes.size())) {
      SCOPED_TRACE("stream of " + std::to_string(end) + " bytes");
      VF::FileHandle in = ReaderOf(layout.bytes.substr(0, end));
      try {
        c.read(in);
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& error) {
        // The message must name the primitive whose bytes were cut, not just any failure. An
        // exception of another type is not caught here and fails the test.
        EXPECT_EQ(std::string(error.what()), ReadMessage(SpanAt(layout, end).code));
      }
    }
  }
}

TEST(RecordEncodings, WritingIntoAFullStreamNamesThePrimitiveAndKeepsWhatFitted) {
  for (const RecordCase& c : AllCases()) {
    SCOPED_TRACE(c.name);
    const Layout& layout = LayoutOf(c);
    for (std::size_t room : EndPositions(layout.bytes.size())) {
      SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
      // A null source with a size gives a file of fixed length that cannot grow, unlike the
      // appendable one.
      VF::FileHandle out(new VF::MemoryFile(nullptr, room), "fixed");
      const Span& span = SpanAt(layout, room);
      // String bytes go out one by one; every other primitive whole or not at all.
      const std::size_t fitted = span.code == 's' ? room : span.start;
      try {
        c.write(out);
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), WriteMessage(span.code));
      }
      EXPECT_EQ(out.Tell(), fitted);
      // Only the part that was written is compared; what lies after it is not checked.
      EXPECT_EQ(std::string(out.GetPointerConst(), fitted), layout.bytes.substr(0, fitted));
    }
  }
}

// The messages in full, as hosts and logs show them.
TEST(RecordEncodings, ShortReadMessagesNameThePrimitiveAndItsLine) {
  // Takes the bytes as hex, with or without spaces, so a string of 40 * 2 zeros below stands for
  // 40 zero bytes. In the drawing node these fill the ten 4-byte values before the stroke id, and
  // the single FF is half of that id.
  auto readError = [](const std::string& hex, const std::function<void(const VF::FileHandle&)>& read) {
    VF::FileHandle in = ReaderOf(HexToBytes(hex));
    try {
      read(in);
    } catch (const std::runtime_error& error) {
      return std::string(error.what());
    }
    // Returned as text so that a read that wrongly succeeds fails the comparison and says so.
    return std::string("no error");
  };
  // A counting point that ends inside its colour id.
  EXPECT_EQ(readError("00 00 C0 3F 00 00 10 C0 00 04 80 44 07",
                      [](const VF::FileHandle& f) { CountingPointManager::ColorPoint p; Read(f, p); }),
            "IO Error. Failed on ReadInt in VFSerialisation line 191");
  // A label that ends inside its text, and one that ends inside the length.
  EXPECT_EQ(readError("00 00 80 3F 00 00 00 40 00 00 40 40 03 00 00 00 61",
                      [](const VF::FileHandle& f) { LabelManager::PlacedLabelInfo l; Read(f, l); }),
            "IO Error. Failed on Read in VFSerialisation line 159");
  // Two of the length's four bytes are present, so the failure comes before any text is read.
  EXPECT_EQ(readError("00 00 80 3F 00 00 00 40 00 00 40 40 03 00",
                      [](const VF::FileHandle& f) { LabelManager::PlacedLabelInfo l; Read(f, l); }),
            "IO Error. Failed on ReadInt in VFSerialisation line 152");
  // A drawing node that ends inside its stroke id.
  EXPECT_EQ(readError(std::string(40 * 2, '0') + "FF",
                      [](const VF::FileHandle& f) { DrawingManager::DrawingNode n; Read(f, n); }),
            "IO Error. Failed on ReadUInt16 in VFSerialisation line 215");
  // A mask stroke that ends inside its flags.
  EXPECT_EQ(readError(std::string(16 * 2, '0') + "05 00",
                      [](const VF::FileHandle& f) { MaskStroke m; Read(f, m); }),
            "IO Error. Failed on ReadUInt in VFSerialisation line 199");
  // A tracking series that ends inside its positions' count.
  EXPECT_EQ(readError("FF 00 00 00 00 00 00 00 00 00 00 00 01",
                      [](const VF::FileHandle& f) { OnionTrackingManager::OnionPointSeries s; Read(f, s); }),
            "IO Error. Failed on ReadInt in VFSerialisation line 191");
  // The state table ending inside the first row's double.
  EXPECT_EQ(readError(std::string((2708 + 4) * 2, '0'),
                      [](const VF::FileHandle& f) { auto t = std::make_unique<Int16RowTable>(); Read(f, *t); }),
            "IO Error. Failed on ReadDouble in VFSerialisation line 247");
}

TEST(RecordEncodings, WriteFailureMessagesNameThePrimitiveAndItsLine) {
  // Two floats fit into 10 bytes; the third would end at 12.
  VF::FileHandle tooSmall(new VF::MemoryFile(nullptr, 10), "fixed");
  try {
    Write(tooSmall, PointA());
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "IO Error. Failed on WriteFloat in VFSerialisation line 126");
  }
  // Three floats and the length take 16 bytes, which leaves room for one letter.
  VF::FileHandle textCut(new VF::MemoryFile(nullptr, 17), "fixed");
  try {
    Write(textCut, LabelAbc());
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "IO Error. Failed on WriteByte in VFSerialisation line 70");
  }
  // The length already says 3 although only one letter was written: a failed write is not rolled
  // back.
  EXPECT_EQ(BytesToHex(std::string(textCut.GetPointerConst(), 17)),
            "00 00 80 3F 00 00 00 40 00 00 40 40 03 00 00 00 61");
}

// --- Edge cases with hand-written bytes ------------------------------------------

template <typename T>
std::string HexOf(const T& value) {
  VF::FileHandle out = NewAppendable();
  Write(out, value);
  return BytesToHex(Contents(out));
}

// The count is four bytes whatever the element type, including types whose elements vary in size.
TEST(RecordEncodings, AnEmptyVectorOfAnyElementIsOnlyItsCount) {
  EXPECT_EQ(HexOf(std::vector<CountingPointManager::ColorPoint>{}), "00 00 00 00");
  EXPECT_EQ(HexOf(std::vector<LabelManager::PlacedLabelInfo>{}), "00 00 00 00");
  EXPECT_EQ(HexOf(std::vector<DecoratorToolManager::Arrow>{}), "00 00 00 00");
  EXPECT_EQ(HexOf(std::vector<DecoratorToolManager::Box>{}), "00 00 00 00");
  EXPECT_EQ(HexOf(std::vector<MeasuringToolManager::AngleAnchor>{}), "00 00 00 00");
  EXPECT_EQ(HexOf(std::vector<std::vector<MeasuringToolManager::Anchor>>{}), "00 00 00 00");
  EXPECT_EQ(HexOf(std::vector<DrawingManager::DrawingNode>{}), "00 00 00 00");
  EXPECT_EQ(HexOf(std::vector<MaskStroke>{}), "00 00 00 00");
  EXPECT_EQ(HexOf(std::vector<WhiteboardStroke>{}), "00 00 00 00");
  EXPECT_EQ(HexOf(std::map<int, OnionTrackingManager::OnionPointSeries>{}), "00 00 00 00");
  EXPECT_EQ(HexOf(std::vector<std::string>{}), "00 00 00 00");
  EXPECT_EQ(HexOf(std::vector<std::pair<std::uint16_t, std::uint32_t>>{}), "00 00 00 00");
}

TEST(RecordEncodings, ABoxIsSeventyTwoBytesWhateverItsSelection) {
  const std::string selected = HexOf(MakeBox(true));
  // Equal bytes for both settings show that the selection is not stored, so it cannot be restored
  // by reading.
  EXPECT_EQ(selected, HexOf(MakeBox(false)));
  EXPECT_EQ(HexToBytes(selected).size(), 72u);
  EXPECT_EQ(HexToBytes(HexOf(MakeArrow())).size(), 88u);
}

TEST(RecordEncodings, ALabelWithTextAbcIsTwentyThreeBytes) {
  // Three floats (12), the length (4), three letters (3) and one more float (4) make 23 bytes.
  // There is no terminator and no padding after the text.
  EXPECT_EQ(HexOf(LabelAbc()), "00 00 80 3F 00 00 00 40 00 00 40 40 03 00 00 00 61 62 63 00 00 40 3F");
}

TEST(RecordEncodings, ASeriesWritesItsColourBeforeItsPositions) {
  OnionTrackingManager::OnionPointSeries red;
  red.m_color = {255, 0, 0};
  // Three 4-byte colour components, then a count of zero: 16 bytes.
  EXPECT_EQ(HexOf(red), "FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");

  // Read back into a fresh series, the local handle state stays as a new
  // series has it.
  OnionTrackingManager::OnionPointSeries back;
  // The colour (1, 2, 3), a count of 1, then frame 9 with the position (1, 2, 3).
  Read(ReaderOf(HexToBytes("01 00 00 00 02 00 00 00 03 00 00 00 01 00 00 00 "
                           "09 00 00 00 00 00 80 3F 00 00 00 40 00 00 40 40")),
       back);
  EXPECT_EQ(back.m_color, glm::ivec3(1, 2, 3));
  ASSERT_EQ(back.m_framePositions.size(), 1u);
  EXPECT_EQ(back.m_framePositions.at(9), glm::vec3(1, 2, 3));
  // The handle and its dirty flag are not part of the record; reading must leave them as the
  // constructor set them.
  EXPECT_EQ(back.m_grabHandle, nullptr);
  EXPECT_TRUE(back.m_isGrabHandleDirty);
}

TEST(RecordEncodings, AnIntMapComesOutInAscendingKeyOrder) {
  // Given as 3, then 1, but written as 1 -> 10 and 3 -> 30, so equal maps give equal bytes.
  EXPECT_EQ(HexOf(std::map<int, int>{{3, 30}, {1, 10}}), "02 00 00 00 01 00 00 00 0A 00 00 00 03 00 00 00 1E 00 00 00");
}

TEST(RecordEncodings, TheStateTableIsEightySixThousandNineHundredSixteenBytes) {
  // 32 rows of 2716 bytes make 86912, and the 4-byte trailer brings that to 86916.
  EXPECT_EQ(HexToBytes(HexOf(*MakeRowTable())).size(), 86916u);
}

// --- Counts that lie --------------------------------------------------------------

TEST(RecordEncodings, ACountLargerThanTheStreamFailsWithoutReservingForIt) {
  // A stream whose count promises more than it holds, with the error expected from the primitive
  // that runs out first.
  struct Lie {
    const char* what;
    std::string hex;
    std::function<void(const VF::FileHandle&)> read;
    std::string message;
  };
  // FF FF FF 7F is 2147483647, the largest positive count. The few bytes after it let the reading
  // start before it fails. In "strings" the first string is read as empty and the second one's
  // length is missing; in "mask texel pairs" the 16-bit half is read and only two bytes remain for
  // the 32-bit half.
  const std::vector<Lie> lies = {
      {"counting points", "FF FF FF 7F 00 00 80 3F",
       [](const VF::FileHandle& f) { std::vector<CountingPointManager::ColorPoint> v; Read(f, v); },
       "IO Error. Failed on ReadFloat in VFSerialisation line 239"},
      {"arrows", "FF FF FF 7F 00 00 80 3F",
       [](const VF::FileHandle& f) { std::vector<DecoratorToolManager::Arrow> v; Read(f, v); },
       "IO Error. Failed on ReadFloat in VFSerialisation line 239"},
      {"strings", "FF FF FF 7F 00 00 00 00",
       [](const VF::FileHandle& f) { std::vector<std::string> v; Read(f, v); },
       "IO Error. Failed on ReadInt in VFSerialisation line 152"},
      {"distance measurements", "FF FF FF 7F FF FF FF 7F",
       [](const VF::FileHandle& f) { std::vector<std::vector<MeasuringToolManager::Anchor>> v; Read(f, v); },
       "IO Error. Failed on ReadFloat in VFSerialisation line 239"},
      {"label text", "01 00 00 00 00 00 80 3F 00 00 00 40 00 00 40 40 FF FF FF 7F 61 62 63 64",
       [](const VF::FileHandle& f) { std::vector<LabelManager::PlacedLabelInfo> v; Read(f, v); },
       "IO Error. Failed on Read in VFSerialisation line 159"},
      {"series map", "FF FF FF 7F 01 00 00 00",
       [](const VF::FileHandle& f) { std::map<int, OnionTrackingManager::OnionPointSeries> m; Read(f, m); },
       "IO Error. Failed on ReadInt in VFSerialisation line 191"},
      {"series positions", "00 00 00 00 00 00 00 00 00 00 00 00 FF FF FF 7F 01 00 00 00",
       [](const VF::FileHandle& f) { OnionTrackingManager::OnionPointSeries s; Read(f, s); },
       "IO Error. Failed on ReadFloat in VFSerialisation line 239"},
      {"mask texel pairs", "FF FF FF 7F 01 00 02 00",
       [](const VF::FileHandle& f) { std::vector<std::pair<std::uint16_t, std::uint32_t>> v; Read(f, v); },
       "IO Error. Failed on ReadUInt in VFSerialisation line 199"},
  };
  for (const Lie& lie : lies) {
    SCOPED_TRACE(lie.what);
    VF::FileHandle in = ReaderOf(HexToBytes(lie.hex));
    // Reset after the stream is built, so that only the read and its error handling are measured.
    g_largestAllocation.store(0);
    try {
      lie.read(in);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), lie.message);
    }
    // Even one byte per promised element would be a request of 2 GB, so the small limit separates
    // growing with the data from trusting the count, and still leaves room for the exception's
    // text.
    EXPECT_LT(g_largestAllocation.load(), 4096u) << "reserved for the count instead of for the stream";
  }
}

TEST(RecordEncodings, ANegativeCountIsAnError) {
  // The count reads as -1. Converted to an unsigned size without a check, it would become an
  // enormous number.
  VF::FileHandle in = ReaderOf(HexToBytes("FF FF FF FF 00 00 00 00"));
  std::vector<CountingPointManager::ColorPoint> points;
  // Accepts any standard exception, so the type and text of this error are not fixed by the test.
  EXPECT_THROW(Read(in, points), std::exception);
  // The caller's vector must not be left with elements from a refused record.
  EXPECT_TRUE(points.empty());
}

}  // namespace
