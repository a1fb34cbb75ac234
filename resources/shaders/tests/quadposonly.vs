#version 330
// The screen quad without texture coordinates or rectangle.
in vec2 a_pos;
void main()
{
    gl_Position = vec4(a_pos, 0.0, 1.0);
}
