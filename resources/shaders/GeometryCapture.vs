#version 330
// Billboards for 360-degree captures: positions go to world space here, the
// geometry stage turns each square towards the capture's focus point.
in vec3 a_pos;
in float a_weight;
in vec4 a_color;
uniform mat4 u_W;
out vec4 g_color;
out float g_size;
void main() {
  gl_Position = u_W * vec4(a_pos, 1.0);
  g_color = a_color / 255.0;
  g_size = a_weight;
}
