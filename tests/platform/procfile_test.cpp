#include "platform/procfile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using Platform::FindProcSize;

TEST(FindProcSize, ReadsKilobyteAndPlainValues) {
  const std::string text =
      "MemTotal:       24682120 kB\n"
      "Active(anon):         36 kB\n"
      "Active:           339348 kB\n"
      "HugePages_Total:       3\n"
      "Tabbed:\t 7 kB\r\n"
      "Last:   5 kB";  // no final line end
  EXPECT_EQ(FindProcSize(text, "MemTotal"), std::optional<std::uint64_t>(24682120ull * 1024));
  EXPECT_EQ(FindProcSize(text, "Active"), std::optional<std::uint64_t>(339348ull * 1024));
  EXPECT_EQ(FindProcSize(text, "HugePages_Total"), std::optional<std::uint64_t>(3));
  EXPECT_EQ(FindProcSize(text, "Tabbed"), std::optional<std::uint64_t>(7 * 1024));
  EXPECT_EQ(FindProcSize(text, "Last"), std::optional<std::uint64_t>(5 * 1024));
}

TEST(FindProcSize, RejectsWhatIsNoSize) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "MemTotal"},
      {"MemTotal 5 kB\n", "MemTotal"},                  // no colon
      {"MemTotalX: 5 kB\n", "MemTotal"},                // longer key
      {"Mem: 5 kB\n", "MemTotal"},                      // shorter key
      {"MemTotal:\n", "MemTotal"},                      // no number
      {"MemTotal: kB\n", "MemTotal"},
      {"MemTotal: -5 kB\n", "MemTotal"},
      {"MemTotal: 5 MB\n", "MemTotal"},                 // unknown unit
      {"MemTotal: 5kBx\n", "MemTotal"},
      {"MemTotal: 18446744073709551616\n", "MemTotal"},  // 2^64
      {"MemTotal: 18014398509481984 kB\n", "MemTotal"},  // 2^54 kB overflows in bytes
      {"MemTotal: 99999999999999999999999999999 kB\n", "MemTotal"},
  };
  for (const auto& [text, key] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(FindProcSize(text, key), std::nullopt);
  }
  EXPECT_EQ(FindProcSize("MemTotal: 18446744073709551615\n", "MemTotal"),
            std::optional<std::uint64_t>(18446744073709551615ull));
  EXPECT_EQ(FindProcSize("MemTotal: 18014398509481983 kB\n", "MemTotal"),
            std::optional<std::uint64_t>(18014398509481983ull * 1024));
}
