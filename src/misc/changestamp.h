#pragma once
// Stamps that tell one version of some content from every other in the
// process: each call returns a number larger than any returned before, so a
// holder that takes a fresh stamp on every change can be compared with a
// stamp kept from earlier (also across copies and objects) without looking
// at the content itself. Any thread.
#include <cstdint>

std::uint64_t NextChangeStamp();
