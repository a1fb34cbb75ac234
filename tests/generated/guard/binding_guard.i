/* A test-only module built with the boundary's own typemaps into a small
 * library of its own: what the engine's modules cannot show without an
 * engine operation that throws, takes a reference or returns a wide size. */
%module libVoxmira
%include "voxmira_csharp.swg"

%{
#include <cstddef>
#include <stdexcept>
#include <string>

struct GuardVector {
  float x = 0.0f;
};

static int Explode(int value) {
  if (value < 0) throw std::runtime_error("boom");
  return value;
}
static std::string ExplodeText(const std::string& text) {
  if (text.empty()) throw std::runtime_error("boom");
  return text + "!";
}
static int ExplodeOther(int value) {
  if (value < 0) throw 42;
  return value;
}
static bool Echo(bool value) { return value; }
static float ReadVector(const GuardVector& vector) { return vector.x; }
static float CopyVector(GuardVector vector) { return vector.x; }
static void Increment(int& value) { ++value; }
static void FirstOfTwo(const GuardVector& first, std::string& second) { second = std::to_string(first.x); }
static size_t Widen(size_t value) { return value + (static_cast<size_t>(1) << 32); }
static long Negate(long value) { return -value; }
%}

struct GuardVector {
  float x;
};

int Explode(int value);
std::string ExplodeText(const std::string& text);
int ExplodeOther(int value);
bool Echo(bool value);
float ReadVector(const GuardVector& vector);
float CopyVector(GuardVector vector);
void Increment(int& value);
void FirstOfTwo(const GuardVector& first, std::string& second);
size_t Widen(size_t value);
long Negate(long value);
