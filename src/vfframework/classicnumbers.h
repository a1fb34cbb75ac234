#pragma once
// Numbers as text under the classic ("C") locale. Settings and material files
// are shared between machines, so a host that switches the process to a
// locale with a decimal comma must not change how they read or write.
#include <cstddef>
#include <string>

namespace VF {

// The value of the longest number prefix of `text` after leading white
// space, as atof reads it (sign, decimals, exponent, "inf", "nan"); 0 when
// there is none. `consumed` receives the characters used, 0 when nothing
// was read; `overflowed` whether the number lies beyond double's range.
double ClassicAtof(const char* text, std::size_t* consumed = nullptr, bool* overflowed = nullptr);

// As atoi, except that a number beyond int's range is clamped to the range
// (and reported through `inRange`) instead of being undefined.
int ClassicAtoi(const char* text, std::size_t* consumed = nullptr, bool* inRange = nullptr);

// As strtof reads a float: the longest number prefix after leading white
// space. `consumed` receives the characters used (0: no number);
// `outOfRange` whether strtof reported a range error (beyond float's range,
// or so small that it underflows).
float ClassicStrtof(const char* text, std::size_t* consumed = nullptr, bool* outOfRange = nullptr);

// True, with the value, when the whole text is a decimal integer (an
// optional "-", then digits only) that fits 64 bits: a count or an offset
// read by its leading digits ("12x" as 12, "1e300" as 1) would be a guess.
bool ClassicWholeNumber(const char* text, long long& value);

// Whether a finite double rounds to a finite float (FLT_MAX written with
// nine digits, 3.4028235e38, does).
bool RoundsToFiniteFloat(double value);
// The double rounded to float as the hardware does, with infinity beyond
// the range (where a plain cast is undefined behaviour).
float NarrowToFloat(double value);

// "%f": fixed notation with six decimals and every integral digit.
std::string ClassicFixed6(double value);
// "%.<decimals>f" (decimals 0 to 17) appended to `out`.
void AppendClassicFixed(std::string& out, double value, int decimals);

}  // namespace VF
