#pragma once
// Constants the host reads through the boundary.

// The longest key the host's tables accept.
constexpr int MAX_KEY = 1024;
