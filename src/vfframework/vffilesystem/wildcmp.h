#pragma once
// The engine's wildcards, compared byte for byte (case matters) against the
// whole text.
//
// WildCmp: "?" is any one character, "*" any run of characters (the empty
// run first). It is also the file-name rule of the directory listing.
// WildDigit: "?" matches only itself, "*" a run (possibly empty) of
// characters that the user's default locale calls decimal digits; "0" to "9"
// always qualify.
//
// The recording forms count the stars of the pattern from 0. Each time the
// star numbered `starIndex` is tried at a text position (the position from
// which the rest of the pattern is then tried) `lastEnd` is set to it, and
// `firstStart` too while it is still null. After a match `lastEnd` is the
// end of the run that star took and `firstStart` where it was first tried.
// A negative index, or one beyond the last star, records nothing. The
// answer is that of the plain form.

bool WildCmp(const char* text, const char* pattern);
bool WildCmp(const char* text, const char* pattern, int starIndex, const char*& firstStart, const char*& lastEnd);

bool WildDigit(const char* text, const char* pattern);
bool WildDigit(const char* text, const char* pattern, int starIndex, const char*& firstStart,
               const char*& lastEnd);
