#pragma once
// The engine's binary record format: typed primitives over a VF::FileHandle
// and the rules that build strings, containers, pairs and vector-math values
// from them. Little-endian, no padding, no tags, no version: the record's
// owner fixes the field order, and the reader knows the type from context.
//
// Unlike the handle's own typed calls, every primitive throws
// std::runtime_error("IO Error. Failed on <Op> in VFSerialisation line <N>")
// on failure; bytes already written stay. Counts and lengths read from a
// stream are checked against what the stream still holds before any memory
// is reserved for them (records arrive in network packets).
//
// New record types plug in by specialising VFSerialisation::Codec<T>.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"

namespace VFSerialisation {

// What the container and record writers work on: a copy of the caller's
// handle (it shares the stream, so the caller sees the advanced position)
// and two flags. The second flag, set, makes the Raster encoding read voxel
// bytes back instead of writing them.
struct WriteContext {
  explicit WriteContext(const VF::FileHandle& handle) : file(handle) {}
  VF::FileHandle file;
  bool first = true;
  bool readBack = false;
};

// Throws the primitive's IO Error text.
[[noreturn]] VOXMIRA_API void ThrowIOError(const char* primitive, int line);

// Write primitives. The three one-byte forms differ only in the line that
// their message names: int8_t for fixed character arrays, uint8_t, and char
// for the bytes of strings.
VOXMIRA_API void WriteByte(VF::FileHandle& file, std::int8_t value);
VOXMIRA_API void WriteByte(VF::FileHandle& file, std::uint8_t value);
VOXMIRA_API void WriteByte(VF::FileHandle& file, char value);
VOXMIRA_API void WriteInt(VF::FileHandle& file, std::int32_t value);
VOXMIRA_API void WriteUInt(VF::FileHandle& file, std::uint32_t value);
VOXMIRA_API void WriteInt16(VF::FileHandle& file, std::int16_t value);
VOXMIRA_API void WriteUInt16(VF::FileHandle& file, std::uint16_t value);
VOXMIRA_API void WriteInt64(VF::FileHandle& file, std::int64_t value);
VOXMIRA_API void WriteUInt64(VF::FileHandle& file, std::uint64_t value);
VOXMIRA_API void WriteFloat(VF::FileHandle& file, float value);
VOXMIRA_API void WriteDouble(VF::FileHandle& file, double value);
VOXMIRA_API void WriteBool(VF::FileHandle& file, bool value);
// An int32 length, then each byte through the character form of WriteByte.
VOXMIRA_API void WriteString(VF::FileHandle& file, const std::string& text);

// Read primitives.
VOXMIRA_API void ReadByte(const VF::FileHandle& file, std::int8_t& value);
VOXMIRA_API void ReadByte(const VF::FileHandle& file, std::uint8_t& value);
VOXMIRA_API void ReadByte(const VF::FileHandle& file, char& value);
VOXMIRA_API void ReadInt(const VF::FileHandle& file, std::int32_t& value);
VOXMIRA_API void ReadUInt(const VF::FileHandle& file, std::uint32_t& value);
VOXMIRA_API void ReadInt16(const VF::FileHandle& file, std::int16_t& value);
VOXMIRA_API void ReadUInt16(const VF::FileHandle& file, std::uint16_t& value);
VOXMIRA_API void ReadInt64(const VF::FileHandle& file, std::int64_t& value);
VOXMIRA_API void ReadUInt64(const VF::FileHandle& file, std::uint64_t& value);
VOXMIRA_API void ReadFloat(const VF::FileHandle& file, float& value);
VOXMIRA_API void ReadDouble(const VF::FileHandle& file, double& value);
VOXMIRA_API void ReadBool(const VF::FileHandle& file, bool& value);
// An int32 length (its own ReadInt line), then the bytes in one Read.
VOXMIRA_API void ReadString(const VF::FileHandle& file, std::string& text);

// Reads a container's int32 count. A negative count is refused with the
// count's IO Error rather than becoming a huge unsigned size.
VOXMIRA_API std::size_t ReadCount(const VF::FileHandle& file);
// Whether the stream may hold `count` elements of at least `minEncodedSize`
// bytes, so that a reader may reserve room for a count it has read.
VOXMIRA_API bool CanReserve(const VF::FileHandle& file, std::size_t count, std::size_t minEncodedSize);
// Writes a container's size as the int32 count.
VOXMIRA_API void WriteCount(VF::FileHandle& file, std::size_t count);

// The encoding of one type: Write on a context, Read from a handle, and the
// fewest bytes an encoded value takes (bounds reservations on read).
template <typename T, typename Enable = void>
struct Codec;

template <typename T>
constexpr std::size_t MinEncodedSize = Codec<T>::k_minEncodedSize;

#define VOXMIRA_PRIMITIVE_CODEC(Type, WriteFn, ReadFn)                                  \
  template <>                                                                           \
  struct Codec<Type> {                                                                  \
    static constexpr std::size_t k_minEncodedSize = sizeof(Type);                      \
    static void Write(WriteContext& context, const Type& value) { WriteFn(context.file, value); } \
    static void Read(const VF::FileHandle& file, Type& value) { ReadFn(file, value); }  \
  };

VOXMIRA_PRIMITIVE_CODEC(std::int8_t, WriteByte, ReadByte)
VOXMIRA_PRIMITIVE_CODEC(std::uint8_t, WriteByte, ReadByte)
VOXMIRA_PRIMITIVE_CODEC(char, WriteByte, ReadByte)
VOXMIRA_PRIMITIVE_CODEC(bool, WriteBool, ReadBool)
VOXMIRA_PRIMITIVE_CODEC(std::int16_t, WriteInt16, ReadInt16)
VOXMIRA_PRIMITIVE_CODEC(std::uint16_t, WriteUInt16, ReadUInt16)
VOXMIRA_PRIMITIVE_CODEC(std::int32_t, WriteInt, ReadInt)
VOXMIRA_PRIMITIVE_CODEC(std::uint32_t, WriteUInt, ReadUInt)
VOXMIRA_PRIMITIVE_CODEC(std::int64_t, WriteInt64, ReadInt64)
VOXMIRA_PRIMITIVE_CODEC(std::uint64_t, WriteUInt64, ReadUInt64)
VOXMIRA_PRIMITIVE_CODEC(float, WriteFloat, ReadFloat)
VOXMIRA_PRIMITIVE_CODEC(double, WriteDouble, ReadDouble)
#undef VOXMIRA_PRIMITIVE_CODEC

template <>
struct Codec<std::string> {
  static constexpr std::size_t k_minEncodedSize = 4;
  static void Write(WriteContext& context, const std::string& value) { WriteString(context.file, value); }
  static void Read(const VF::FileHandle& file, std::string& value) { ReadString(file, value); }
};

// Fixed character arrays (the 32-character names): every character through
// the first one-byte form, the whole array.
template <std::size_t N>
struct Codec<char[N]> {
  static constexpr std::size_t k_minEncodedSize = N;
  static void Write(WriteContext& context, const char (&value)[N]) {
    for (std::size_t i = 0; i < N; ++i) WriteByte(context.file, static_cast<std::int8_t>(value[i]));
  }
  static void Read(const VF::FileHandle& file, char (&value)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
      std::int8_t byte = 0;
      ReadByte(file, byte);
      value[i] = static_cast<char>(byte);
    }
  }
};

template <typename A, typename B>
struct Codec<std::pair<A, B>> {
  static constexpr std::size_t k_minEncodedSize = MinEncodedSize<A> + MinEncodedSize<B>;
  static void Write(WriteContext& context, const std::pair<A, B>& value) {
    Codec<A>::Write(context, value.first);
    Codec<B>::Write(context, value.second);
  }
  static void Read(const VF::FileHandle& file, std::pair<A, B>& value) {
    Codec<A>::Read(file, value.first);
    Codec<B>::Read(file, value.second);
  }
};

template <typename T, typename Allocator>
struct Codec<std::vector<T, Allocator>> {
  static constexpr std::size_t k_minEncodedSize = 4;
  static void Write(WriteContext& context, const std::vector<T, Allocator>& value) {
    WriteCount(context.file, value.size());
    for (const T& element : value) Codec<T>::Write(context, element);
  }
  // Reserves only what the stream can hold; a count that lies runs the
  // element reads into the end, which throw their own primitive's message.
  static void Read(const VF::FileHandle& file, std::vector<T, Allocator>& value) {
    const std::size_t count = ReadCount(file);
    value.clear();
    if (CanReserve(file, count, MinEncodedSize<T>)) value.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      value.emplace_back();
      Codec<T>::Read(file, value.back());
    }
  }
};

// Entries in ascending key order; reading assigns into the target without
// clearing it first, so a repeated key keeps its last value.
template <typename K, typename V, typename Compare, typename Allocator>
struct Codec<std::map<K, V, Compare, Allocator>> {
  static constexpr std::size_t k_minEncodedSize = 4;
  static void Write(WriteContext& context, const std::map<K, V, Compare, Allocator>& value) {
    WriteCount(context.file, value.size());
    for (const auto& [key, mapped] : value) {
      Codec<K>::Write(context, key);
      Codec<V>::Write(context, mapped);
    }
  }
  static void Read(const VF::FileHandle& file, std::map<K, V, Compare, Allocator>& value) {
    const std::size_t count = ReadCount(file);
    for (std::size_t i = 0; i < count; ++i) {
      K key{};
      Codec<K>::Read(file, key);
      V mapped{};
      Codec<V>::Read(file, mapped);
      value[key] = std::move(mapped);
    }
  }
};

// glm values: their components in order (x, y, z, w); a matrix column after
// column.
template <glm::length_t L, typename T, glm::qualifier Q>
struct Codec<glm::vec<L, T, Q>> {
  static constexpr std::size_t k_minEncodedSize = L * MinEncodedSize<T>;
  static void Write(WriteContext& context, const glm::vec<L, T, Q>& value) {
    for (glm::length_t i = 0; i < L; ++i) Codec<T>::Write(context, value[i]);
  }
  static void Read(const VF::FileHandle& file, glm::vec<L, T, Q>& value) {
    for (glm::length_t i = 0; i < L; ++i) Codec<T>::Read(file, value[i]);
  }
};

template <glm::length_t C, glm::length_t R, typename T, glm::qualifier Q>
struct Codec<glm::mat<C, R, T, Q>> {
  static constexpr std::size_t k_minEncodedSize = C * R * MinEncodedSize<T>;
  static void Write(WriteContext& context, const glm::mat<C, R, T, Q>& value) {
    for (glm::length_t c = 0; c < C; ++c) Codec<glm::vec<R, T, Q>>::Write(context, value[c]);
  }
  static void Read(const VF::FileHandle& file, glm::mat<C, R, T, Q>& value) {
    for (glm::length_t c = 0; c < C; ++c) Codec<glm::vec<R, T, Q>>::Read(file, value[c]);
  }
};

// Generic entry points on a handle.
template <typename T>
void Write(const VF::FileHandle& file, const T& value) {
  WriteContext context(file);
  Codec<T>::Write(context, value);
}

template <typename T>
void Write(WriteContext& context, const T& value) {
  Codec<T>::Write(context, value);
}

template <typename T>
void Read(const VF::FileHandle& file, T& value) {
  Codec<T>::Read(file, value);
}

}  // namespace VFSerialisation
