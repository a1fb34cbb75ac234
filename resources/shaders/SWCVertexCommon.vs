#version 330
// Skeleton spheres and tubes: model position, radius and colour (0..255).
in vec3 a_pos;
in float a_weight;
in vec4 a_color;
out vec4 g_color;
out float g_size;
void main() {
  gl_Position = vec4(a_pos, 1.0);
  g_color = a_color / 255.0;
  g_size = a_weight;
}
