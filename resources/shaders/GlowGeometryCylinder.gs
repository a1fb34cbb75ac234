#version 330
// A glowing cylinder: a band of half-width the vertex size at each end, turned
// to face the viewer.
layout(lines) in;
layout(triangle_strip, max_vertices = 4) out;
uniform mat4 u_WV;
uniform mat4 u_P;
in vec4 g_color[];
in float g_size[];
out vec4 f_color;
out float f_across;
void main() {
  vec3 a = (u_WV * gl_in[0].gl_Position).xyz;
  vec3 b = (u_WV * gl_in[1].gl_Position).xyz;
  vec3 along = b - a;
  vec3 side = cross(along, 0.5 * (a + b));
  if (dot(side, side) < 1e-20) side = cross(along, vec3(0.0, 0.0, 1.0));
  if (dot(side, side) < 1e-20) side = vec3(1.0, 0.0, 0.0);
  side = normalize(side);
  vec3 ends[2] = vec3[2](a, b);
  for (int i = 0; i < 4; ++i) {
    int end = i >> 1;
    float s = (i & 1) == 0 ? -1.0 : 1.0;
    f_color = g_color[end];
    f_across = s;
    gl_Position = u_P * vec4(ends[end] + side * s * g_size[end], 1.0);
    EmitVertex();
  }
  EndPrimitive();
}
