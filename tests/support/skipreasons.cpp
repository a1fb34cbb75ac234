/*
 * Matches a skip message against one table of prefixes and builds the refusal text from the same
 * table, so both follow a change to it.
 */
#include "support/skipreasons.h"

namespace TestSupport {

namespace {

constexpr const char* k_kinds[] = {k_skipChildHalf, k_skipNeedsNonRoot, k_skipNeedsRoot, k_skipSanitizerOnly};

}  // namespace

const char* AllowedSkipKind(const std::string& message) {
  for (const char* kind : k_kinds) {
    // The separator is part of the match: "needs root: x" passes, "needs rootless: x" does not.
    const std::string prefix = std::string(kind) + ": ";
    if (message.compare(0, prefix.size(), prefix) == 0) return kind;
  }
  return nullptr;
}

std::string AllowedSkipKinds() {
  std::string kinds;
  for (const char* kind : k_kinds) {
    if (!kinds.empty()) kinds += ", ";
    kinds += "\"" + std::string(kind) + ": ...\"";
  }
  return "the allowed ones start " + kinds;
}

}  // namespace TestSupport
