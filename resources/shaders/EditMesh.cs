#version 430
// Marks the vertices of one surface that lie within the edit brush, or
// clears every mark. The vertex buffer is read as plain words: vertex i
// starts at word i * u_stride, its position is words 0 to 2 and its painted
// bit is bit 31 of word 3 (the sign bit of the layer byte). The counter
// starts from the surface's painted count; it goes up by one for each
// vertex this pass marks and down by one for each mark it clears, so it
// stays the number of marked vertices. A vertex already marked is not
// counted again.
//
// The work groups form a g x g x g cube (g^3 >= the vertex count / 64);
// the groups past the last vertex do nothing.
layout(local_size_x = 64) in;
layout(std430, binding = 3) buffer Vertices { uint u_words[]; };
layout(binding = 2, offset = 0) uniform atomic_uint u_painted;

uniform uint u_vertexCount;
uniform uint u_stride;
uniform uint u_hide;
uniform uint u_reset;
// Centre xyz and radius w in the surface's own frame.
uniform vec4 u_stroke;

const uint k_paintedBit = 0x80000000u;

void main()
{
  uvec3 groups = gl_NumWorkGroups;
  uint group = (gl_WorkGroupID.z * groups.y + gl_WorkGroupID.y) * groups.x + gl_WorkGroupID.x;
  uint vertex = group * 64u + gl_LocalInvocationIndex;
  if (vertex >= u_vertexCount) return;
  uint at = vertex * u_stride;
  uint normalWord = u_words[at + 3u];
  bool painted = (normalWord & k_paintedBit) != 0u;
  if (u_reset == 1u) {
    if (painted) {
      u_words[at + 3u] = normalWord & ~k_paintedBit;
      atomicCounterDecrement(u_painted);
    }
    return;
  }
  if (u_hide != 1u || painted) return;
  vec3 position = vec3(uintBitsToFloat(u_words[at]), uintBitsToFloat(u_words[at + 1u]),
                       uintBitsToFloat(u_words[at + 2u]));
  vec3 offset = position - u_stroke.xyz;
  // Inside means strictly closer than the radius.
  if (dot(offset, offset) < u_stroke.w * u_stroke.w) {
    u_words[at + 3u] = normalWord | k_paintedBit;
    atomicCounterIncrement(u_painted);
  }
}
