#version 330
// The parallelogram spanned by a triangle: its fourth corner is the second
// vertex plus the third minus the first. Texture coordinates: first (0, 0),
// second (1, 0), third (0, 1).
layout(triangles) in;
layout(triangle_strip, max_vertices = 4) out;
uniform mat4 u_WVP;
in vec4 g_color[];
in float g_size[];
out vec4 f_color;
out vec2 f_uv;
void main() {
  vec4 corners[4] = vec4[4](gl_in[0].gl_Position, gl_in[1].gl_Position, gl_in[2].gl_Position,
                            gl_in[1].gl_Position + gl_in[2].gl_Position - gl_in[0].gl_Position);
  vec2 uvs[4] = vec2[4](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(1.0, 1.0));
  for (int i = 0; i < 4; ++i) {
    f_color = g_color[0];
    f_uv = uvs[i];
    gl_Position = u_WVP * vec4(corners[i].xyz, 1.0);
    EmitVertex();
  }
  EndPrimitive();
}
