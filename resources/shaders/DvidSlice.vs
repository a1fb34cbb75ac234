#version 330
// A DVID slice: the three corners of its rectangle (the project frame's
// coordinates), handed to the plane geometry stage, which completes the
// rectangle and gives each corner its texture coordinate.
in vec3 a_pos;
out vec4 g_color;
out float g_size;
void main() {
  gl_Position = vec4(a_pos, 1.0);
  g_color = vec4(1.0);
  g_size = 1.0;
}
