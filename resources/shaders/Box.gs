#version 330
// The six faces of the box centred on its position and spanned by its three
// edge vectors, each face lit by its normal in world space.
layout(points) in;
layout(triangle_strip, max_vertices = 24) out;
uniform mat4 u_W;
uniform mat4 u_WV;
uniform mat4 u_P;
in vec3 g_edge0[];
in vec3 g_edge1[];
in vec3 g_edge2[];
in vec4 g_color[];
out vec4 f_color;
out vec3 f_normal;
void main() {
  vec3 centre = gl_in[0].gl_Position.xyz;
  vec3 edges[3] = vec3[3](g_edge0[0], g_edge1[0], g_edge2[0]);
  mat3 toWorld = mat3(u_W);
  for (int axis = 0; axis < 3; ++axis) {
    vec3 n = edges[axis] * 0.5;
    vec3 u = edges[(axis + 1) % 3] * 0.5;
    vec3 v = edges[(axis + 2) % 3] * 0.5;
    for (int side = -1; side <= 1; side += 2) {
      vec3 faceCentre = centre + n * float(side);
      vec3 worldNormal = toWorld * (cross(u, v) * float(side));
      for (int i = 0; i < 4; ++i) {
        float a = (i & 1) == 0 ? -1.0 : 1.0;
        float b = (i & 2) == 0 ? -1.0 : 1.0;
        f_color = g_color[0];
        f_normal = worldNormal;
        gl_Position = u_P * (u_WV * vec4(faceCentre + u * a + v * b, 1.0));
        EmitVertex();
      }
      EndPrimitive();
    }
  }
}
