#version 330
// A box from its matrix: a_tangent, a_binormal and a_normal are its edge
// vectors, a_pos its centre (model coordinates), a_color 0..255.
in vec4 a_tangent;
in vec4 a_binormal;
in vec4 a_normal;
in vec4 a_pos;
in vec4 a_color;
out vec3 g_edge0;
out vec3 g_edge1;
out vec3 g_edge2;
out vec4 g_color;
void main() {
  gl_Position = vec4(a_pos.xyz, 1.0);
  g_edge0 = a_tangent.xyz;
  g_edge1 = a_binormal.xyz;
  g_edge2 = a_normal.xyz;
  g_color = a_color / 255.0;
}
