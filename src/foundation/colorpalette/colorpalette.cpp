/*
 * Serves colours from two tables: a 24-entry palette held as three parallel component arrays and
 * read by index, and a list of 253 packed colours handed out in turn. The indexed functions reduce
 * their index through Entry, so they accept any int, and they keep no state. GetHexColor instead
 * advances one position shared by the whole process, so its result depends on how many calls came
 * before it on any thread.
 */
#include "foundation/colorpalette/colorpalette.h"

#include <atomic>
#include <cstdio>
#include <iterator>

#include "misc/logging.h"

// A colour is spread over the three arrays at one position: entry 3 is (127, 0, 255). Reordering
// one array alone would change colours, so edit all three together.
const std::int32_t k_red[24] = {255, 127, 0,   127, 255, 111, 63,  207, 255, 127, 127, 255,
                                255, 0,   0,   255, 255, 63,  63,  255, 223, 127, 159, 255};
const std::int32_t k_green[24] = {0,   255, 255, 0,   111, 255, 207, 63,  191, 255, 191, 127,
                                  191, 255, 63,  0,   255, 255, 63,  63,  255, 255, 127, 127};
const std::int32_t k_blue[24] = {0,   0,  255, 255, 63,  63,  255, 255, 127, 127, 255, 255,
                                 0,   63, 255, 191, 63,  159, 255, 159, 127, 223, 255, 159};

// The first sixteen and the last four are the established hand-out colours;
// the rest come from a greedy farthest-point pick in CIELAB
// (tests/foundation/colorpalette/scripts/contrast_colours.py --cpp prints
// this table, and a test holds the two together).
const std::uint32_t k_hexcolors[253] = {
    0xFFFFFFFF, 0xFF00FF00, 0xFFFF00B6, 0xFF005300, 0xFFFFD300, 0xFF009FFF,
    0xFF9A4D42, 0xFF00FFBE, 0xFF783FC1, 0xFF1F9698, 0xFFFFACFD, 0xFFB1CC71,
    0xFFF1085C, 0xFFFE8F42, 0xFFDD00FF, 0xFF201A01, 0xFFFF1100, 0xFF0000FF,
    0xFF22AA11, 0xFFCCFF00, 0xFF114466, 0xFFAA3377, 0xFF55FFFF, 0xFF440022,
    0xFF990000, 0xFFAA8800, 0xFFFFCC99, 0xFF9999AA, 0xFF22CCFF, 0xFF00FF77,
    0xFF33AA66, 0xFF1177FF, 0xFFEE77FF, 0xFFFF88AA, 0xFF000033, 0xFFAABB00,
    0xFF664400, 0xFF775588, 0xFF99CCAA, 0xFF2200BB, 0xFFAAFF77, 0xFF1155AA,
    0xFF335544, 0xFFFF6655, 0xFFAA0099, 0xFF668811, 0xFFFFFF77, 0xFF990033,
    0xFFFFCCEE, 0xFF2255FF, 0xFF2288BB, 0xFFAA5511, 0xFF550000, 0xFFFF4499,
    0xFFAA88FF, 0xFFAAFFBB, 0xFFFFFFBB, 0xFF77DD00, 0xFFFFAA11, 0xFFAACCFF,
    0xFF9944FF, 0xFFFFCC66, 0xFFFF6600, 0xFFBB66BB, 0xFF665555, 0xFFAAEEFF,
    0xFF007755, 0xFF00CCAA, 0xFF55DD77, 0xFFCCBBAA, 0xFFBB7799, 0xFF220088,
    0xFF660055, 0xFFFF9977, 0xFF001122, 0xFFEE22DD, 0xFF113300, 0xFFDD5566,
    0xFFEE0033, 0xFFFF77CC, 0xFF778877, 0xFFBB8844, 0xFF228822, 0xFF9900BB,
    0xFFEEAAAA, 0xFF77BB44, 0xFFFFFF33, 0xFF1144BB, 0xFF442255, 0xFF664499,
    0xFF006677, 0xFF445500, 0xFF886644, 0xFF773355, 0xFF442200, 0xFF669966,
    0xFFDDFFDD, 0xFFCC3300, 0xFF11CCDD, 0xFF663333, 0xFFBB99CC, 0xFFBBAA77,
    0xFF00DD22, 0xFF8800FF, 0xFFAA66FF, 0xFF002266, 0xFFCC0088, 0xFF88BBBB,
    0xFF772200, 0xFF776600, 0xFF6677DD, 0xFFCCFF99, 0xFFBBEE44, 0xFFBB4433,
    0xFF660088, 0xFFCCCCDD, 0xFF444422, 0xFF331111, 0xFFAAAA33, 0xFFCC2266,
    0xFF88FFDD, 0xFF223333, 0xFF5577BB, 0xFFFFEECC, 0xFF667799, 0xFFDD9933,
    0xFF443344, 0xFFDD55FF, 0xFFDDCC77, 0xFF88CC88, 0xFF77BB00, 0xFFFF8800,
    0xFF3333FF, 0xFF446633, 0xFFEE55CC, 0xFF77AACC, 0xFFBB5577, 0xFF220022,
    0xFF996600, 0xFF883388, 0xFF9977CC, 0xFF002211, 0xFFFF8888, 0xFFEE99CC,
    0xFF66AAEE, 0xFFAA8888, 0xFF880044, 0xFFBB44CC, 0xFFDDCC33, 0xFF55BBAA,
    0xFF55DD99, 0xFFDD6633, 0xFF22FF99, 0xFFFFAA66, 0xFF4433CC, 0xFFCC9977,
    0xFF007733, 0xFF00FFDD, 0xFFAA9944, 0xFF77FF66, 0xFF7766EE, 0xFF77AA55,
    0xFF112288, 0xFFDD3344, 0xFF77FF11, 0xFF445588, 0xFFEE88EE, 0xFF222244,
    0xFF558899, 0xFF7700CC, 0xFF447722, 0xFF990077, 0xFFCCAABB, 0xFFDD5599,
    0xFFDDAA11, 0xFF99FF99, 0xFF99AA66, 0xFF110000, 0xFF885566, 0xFFCCDDAA,
    0xFFCC7744, 0xFF00AA44, 0xFFFFFF99, 0xFFCC6600, 0xFFFFDDDD, 0xFFAAEEDD,
    0xFF883344, 0xFFCCBBFF, 0xFF110044, 0xFF99AA88, 0xFF8899CC, 0xFFFF5533,
    0xFF774422, 0xFF115533, 0xFF22AACC, 0xFF00CC44, 0xFFCC99EE, 0xFF445566,
    0xFFBBDD55, 0xFFFF6699, 0xFF882222, 0xFFCCDD00, 0xFF6600AA, 0xFF88AA22,
    0xFF660022, 0xFFBB44AA, 0xFF003366, 0xFFCCDDCC, 0xFFDD8899, 0xFFAA00EE,
    0xFF998866, 0xFF559900, 0xFF9955BB, 0xFFAA5533, 0xFF99DD77, 0xFF666644,
    0xFF77DD44, 0xFF444488, 0xFFEEDD66, 0xFF778833, 0xFF997799, 0xFFCC6666,
    0xFF337766, 0xFF665522, 0xFF995588, 0xFF993300, 0xFFDD77BB, 0xFF0088FF,
    0xFF443322, 0xFFAAFF44, 0xFF116699, 0xFFCC00DD, 0xFF77DDDD, 0xFF996633,
    0xFF5555BB, 0xFFCC2222, 0xFFAA0022, 0xFF009977, 0xFF0066FF, 0xFF443300,
    0xFF333388, 0xFF551144, 0xFFFF5577, 0xFFCCAA44, 0xFFFF0099, 0xFFDD0011,
    0xFF77CCEE, 0xFF00FF55, 0xFF000066, 0xFF959DEE, 0xFF7E8248, 0xFF3A0665,
    0xFFBD7565,
};

namespace {

// Entry reduces by the size of the red table alone; a shorter green or blue table would be read
// past its end.
static_assert(std::size(k_red) == std::size(k_green) && std::size(k_red) == std::size(k_blue));

// An int index as the unsigned 64-bit value of its two's complement, then
// reduced: negative indices land where the host's bindings expect them.
std::size_t Entry(int index) {
  // Widening to 64 bits first keeps the sign: -1 becomes 2^64 - 1, whose remainder by 24 is 15,
  // and -16 gives 0. A signed remainder would stay negative and point before the table. The
  // sequence therefore does not run on through zero: -1 gives 15, 0 gives 0 and 24 gives 0 again.
  return static_cast<std::size_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(index)) %
                                  std::size(k_red));
}

// Callers on several threads share one hand-out sequence; an atomic keeps
// each call's position its own without a lock.
std::atomic<int> g_hexPosition{0};

}  // namespace

glm::vec3 GetVec3Color(int index) {
  const std::size_t n = Entry(index);
  return glm::vec3(static_cast<float>(k_red[n]), static_cast<float>(k_green[n]), static_cast<float>(k_blue[n]));
}

// With the alpha on the same scale as the colour, a caller can divide the whole vector by 255 to
// get opaque values from 0 to 1.
glm::vec4 GetVec4Color(int index) { return glm::vec4(GetVec3Color(index), 255.f); }

glm::ivec3 GetiVec3Color(int index) {
  const std::size_t n = Entry(index);
  return glm::ivec3(k_red[n], k_green[n], k_blue[n]);
}

glm::ivec4 GetiVec4Color(int index) { return glm::ivec4(GetiVec3Color(index), 255); }

std::string GetHexString(int index) {
  const std::size_t n = Entry(index);
  // Room for eight digits and the terminator. Table values stay within 0 to 255, so each prints as
  // exactly two digits; entry 1, (127, 255, 0), gives "7fff00ff".
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02xff", static_cast<unsigned>(k_red[n]),
                static_cast<unsigned>(k_green[n]), static_cast<unsigned>(k_blue[n]));
  return text;
}

std::uint32_t GetHexColor() {
  constexpr int count = static_cast<int>(std::size(k_hexcolors));
  // Relaxed order is enough, since the position guards no other data and only its own updates must
  // be atomic.
  int position = g_hexPosition.load(std::memory_order_relaxed);
  int next = 0;
  do {
    // A failed exchange reloads the position, so the next one must be worked out again inside the
    // loop. If two threads both read 4, one stores 5 and takes entry 5; the other fails, sees 5
    // and takes entry 6. Reducing before storing keeps the position within 0 to 252, and after 252
    // comes 0.
    next = (position + 1) % count;
  } while (!g_hexPosition.compare_exchange_weak(position, next, std::memory_order_relaxed));
  // Reads the local value, because another thread may already have moved the shared position on.
  return k_hexcolors[next];
}

// Joins the entries into one string and logs it once, so a large n makes one long line. Entry 1
// appears as "vec4(0.498, 1.000, 0.000, 0.0), ".
void PrintFirstN(int n) {
  // The float nearest 1/255; the products stay in single precision.
  constexpr float toUnit = 0.003921569f;
  std::string line;
  // Components scale to at most 1.000, so an entry takes 32 characters and its terminator and is
  // not cut.
  char entryText[64];
  for (int i = 0; i < n; ++i) {
    const std::size_t e = Entry(i);
    std::snprintf(entryText, sizeof entryText, "vec4(%.3f, %.3f, %.3f, 0.0), ",
                  static_cast<double>(k_red[e] * toUnit), static_cast<double>(k_green[e] * toUnit),
                  static_cast<double>(k_blue[e] * toUnit));
    line += entryText;
  }
  Print(0, "%s", line.c_str());
}
