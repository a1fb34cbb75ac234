#version 330
// A glowing point sprite: a view-facing square of half-width the vertex size.
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
uniform mat4 u_WV;
uniform mat4 u_P;
in vec4 g_color[];
in float g_size[];
out vec4 f_color;
out vec2 f_corner;
void main() {
  vec4 centre = u_WV * gl_in[0].gl_Position;
  for (int i = 0; i < 4; ++i) {
    vec2 corner = vec2((i & 1) == 0 ? -1.0 : 1.0, (i & 2) == 0 ? -1.0 : 1.0);
    f_color = g_color[0];
    f_corner = corner;
    gl_Position = u_P * (centre + vec4(corner * g_size[0], 0.0, 0.0));
    EmitVertex();
  }
  EndPrimitive();
}
