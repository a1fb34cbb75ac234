#pragma once
// Prepares the embedded Python interpreter for worker threads. There is no
// embedded interpreter yet: the call is recorded.
#include "misc/coretrace.h"

inline void InitThreads() { ShellTrace::Add("InitThreads"); }
