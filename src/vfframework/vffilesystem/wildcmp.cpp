#include "vfframework/vffilesystem/wildcmp.h"

// Greedy with one back-track point, the last "*" seen: a later "*" can absorb
// anything an earlier one could, so only the last one ever needs to retry.
// Linear in practice, where plain recursion is exponential on patterns like
// "*a*a*a*b".
bool WildCmp(const char* wild, const char* name) {
  const char* retryWild = nullptr;
  const char* retryName = nullptr;
  while (*name != '\0') {
    if (*wild == '*') {
      retryWild = ++wild;
      retryName = name;
    } else if (*wild == '?' || *wild == *name) {
      ++wild;
      ++name;
    } else if (retryWild != nullptr) {
      wild = retryWild;
      name = ++retryName;
    } else {
      return false;
    }
  }
  while (*wild == '*') ++wild;
  return *wild == '\0';
}
