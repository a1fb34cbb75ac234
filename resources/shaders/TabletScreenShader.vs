#version 330
// The tablet screen of a tool's controller: the model's "display" quad in
// the room, its texture coordinates mapping the tool's off-screen picture
// onto it.
uniform mat4 u_VP;
uniform mat4 u_W;
in vec3 a_pos;
in vec2 a_uv;
out vec2 v_uv;
void main()
{
    v_uv = a_uv;
    gl_Position = u_VP * u_W * vec4(a_pos, 1.0);
}
