#pragma once
// The status lines the application writes on the room display each frame:
// the user list of a session and the clients of the local server. The room
// display reads "<b>", "<c#rrggbbaa>" and "<n>" as markup.
#include <cstddef>
#include <cstdint>
#include <string>

namespace RoomDisplayLines {

// Names in the user list show at most this many characters.
constexpr std::size_t k_userNameCharacters = 24;

// The first `characters` characters of UTF-8 text: the cut never splits a
// character's bytes. A byte that cannot start or continue a character
// counts as one character of its own.
std::string CutUtf8(const std::string& text, std::size_t characters);

// "<b><c#rrggbbaa>name </c></b>" from a 0xAARRGGBB colour, the name cut to
// its first 24 characters.
std::string UserListLine(std::uint32_t argb, const std::string& name);

// "a.b.c.d:port \t loss: n% \t name", the address's most significant byte
// first.
std::string ServerClientLine(std::uint32_t ipv4, int port, int loss, const std::string& name);

}  // namespace RoomDisplayLines
