#pragma once
// The engine's file-name wildcards: "?" is any one character, "*" any run of
// characters (none included), everything else matches itself, case and all.
// The whole name must match.

// True when `name` matches the pattern `wild`.
bool WildCmp(const char* wild, const char* name);
