#version 330
// Annotation geometry: a vertex's model position, its size and its colour
// (0..255) handed to the geometry stage, which builds the primitive.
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
