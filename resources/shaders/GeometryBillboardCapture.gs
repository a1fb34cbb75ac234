#version 330
// The billboard of GlowGeometryBillboard.gs facing the focus point instead
// of the view (a capture renders many directions, so it must not follow
// any one view): the texture's size and anchor pixel in u_textureTransform,
// or without a size a square of half-width the vertex size.
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
uniform mat4 u_VP;
uniform vec3 u_focus;
uniform vec4 u_textureTransform;
in vec4 g_color[];
in float g_size[];
out vec4 f_color;
out vec2 f_uv;
void main() {
  vec3 centre = gl_in[0].gl_Position.xyz;
  vec3 toFocus = u_focus - centre;
  if (dot(toFocus, toFocus) < 1e-20) toFocus = vec3(0.0, -1.0, 0.0);
  toFocus = normalize(toFocus);
  vec3 up = abs(toFocus.z) > 0.999 ? vec3(0.0, 1.0, 0.0) : vec3(0.0, 0.0, 1.0);
  vec3 right = normalize(cross(up, toFocus));
  up = cross(toFocus, right);
  vec2 size = u_textureTransform.xy;
  bool sized = size.x > 0.0 && size.y > 0.0;
  for (int i = 0; i < 4; ++i) {
    vec2 uv = vec2((i & 1) == 0 ? 0.0 : 1.0, (i & 2) == 0 ? 0.0 : 1.0);
    vec2 offset = sized ? (uv * size - u_textureTransform.zw) * g_size[0] : (uv * 2.0 - 1.0) * g_size[0];
    f_color = g_color[0];
    f_uv = uv;
    gl_Position = u_VP * vec4(centre + right * offset.x + up * offset.y, 1.0);
    EmitVertex();
  }
  EndPrimitive();
}
