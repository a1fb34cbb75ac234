#version 330
// One triangle that covers the whole viewport, made from the vertex index so
// that no vertex buffer is needed. a_pos (zero unless an array feeds it)
// only shifts it.
in vec3 a_pos;
void main()
{
    vec2 corner = vec2((gl_VertexID & 1) * 4 - 1, (gl_VertexID & 2) * 2 - 1);
    gl_Position = vec4(corner + a_pos.xy, 0.0, 1.0);
}
