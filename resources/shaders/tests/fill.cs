#version 430
// Writes u_base + FILL_ADD + its invocation index into each element.
#ifndef FILL_ADD
#define FILL_ADD 0
#endif
layout(local_size_x = 4) in;
layout(std430, binding = 0) buffer Values { int values[]; };
uniform int u_base;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    values[i] = u_base + FILL_ADD + int(i);
}
