// The headers nearly every test source includes, precompiled once per build
// tree for all the test programs (tests/CMakeLists.txt): GoogleTest and the
// standard library's heavy headers, and the test support's files and logs.
// Parsing them was a quarter of a test source's compile. Only headers that
// take no setting from the includer belong here: they come before the
// source's own first line.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/logcapture.h"
#include "support/testfiles.h"
#include "support/treepaths.h"
