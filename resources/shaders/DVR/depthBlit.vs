#version 330
// Drawn into the distance target at a_pos; the scene depth is read at the
// screen point a_uv, the point whose ray this target pixel will cast.
in vec2 a_pos;
in vec2 a_uv;
out vec2 v_screen;
void main()
{
    v_screen = a_uv;
    gl_Position = vec4(a_pos, 0.0, 1.0);
}
