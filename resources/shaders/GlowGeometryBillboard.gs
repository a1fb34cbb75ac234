#version 330
// A camera-facing rectangle at the vertex. u_textureTransform holds the
// texture's size in pixels (x, y) and the pixel that sits on the vertex
// (z, w); each pixel spans the vertex size in view units, so a label keeps
// its shape and its anchor. Without a size the billboard is a square of
// half-width the vertex size centred on the vertex. Texture coordinates run
// 0..1 over it, bottom-left first.
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
uniform mat4 u_WV;
uniform mat4 u_P;
uniform vec4 u_textureTransform;
in vec4 g_color[];
in float g_size[];
out vec4 f_color;
out vec2 f_uv;
void main() {
  vec4 centre = u_WV * gl_in[0].gl_Position;
  vec2 size = u_textureTransform.xy;
  bool sized = size.x > 0.0 && size.y > 0.0;
  for (int i = 0; i < 4; ++i) {
    vec2 uv = vec2((i & 1) == 0 ? 0.0 : 1.0, (i & 2) == 0 ? 0.0 : 1.0);
    vec2 offset = sized ? (uv * size - u_textureTransform.zw) * g_size[0] : (uv * 2.0 - 1.0) * g_size[0];
    f_color = g_color[0];
    f_uv = uv;
    gl_Position = u_P * (centre + vec4(offset, 0.0, 0.0));
    EmitVertex();
  }
  EndPrimitive();
}
