#pragma once
// Reports a check whose operation has already run, under the expression
// text that names that operation. VXASSERT evaluates its condition only
// while its site is not ignored, which would skip the operation itself;
// here the caller runs it first and passes the result. The dialog's answers
// act as they do for VXASSERT.
#include <atomic>

#include "vfframework/vfassert.h"

#define VX_REPORT_UNLESS(passed, expressionText, ...)                                                 \
  do {                                                                                                \
    static std::atomic<bool> vxReportIgnored{false};                                                  \
    if (!(passed) && !vxReportIgnored.load(std::memory_order_relaxed)) {                              \
      const int vxReportAnswer = VF::ReportFailedAssert(__FILE__, __LINE__, expressionText, __VA_ARGS__); \
      if (vxReportAnswer == 1) {                                                                      \
        vxReportIgnored.store(true, std::memory_order_relaxed);                                       \
      } else if (vxReportAnswer == 0) {                                                               \
        VF::AssertBreak();                                                                            \
      }                                                                                               \
    }                                                                                                 \
  } while (false)
