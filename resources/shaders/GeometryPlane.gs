#version 330
// The parallelogram spanned by a triangle: its fourth corner is the second
// vertex plus the third minus the first. Texture coordinates: first (0, 0),
// second (1, 0), third (0, 1). Programs that set the view and projection
// apart (u_WV, u_P: the data slices) use those; the others set u_WVP and
// leave u_P at its zero default.
layout(triangles) in;
layout(triangle_strip, max_vertices = 4) out;
uniform mat4 u_WVP;
uniform mat4 u_WV;
uniform mat4 u_P;
in vec4 g_color[];
in float g_size[];
out vec4 f_color;
out vec2 f_uv;
void main() {
  mat4 wvp = u_P == mat4(0.0) ? u_WVP : u_P * u_WV;
  vec4 corners[4] = vec4[4](gl_in[0].gl_Position, gl_in[1].gl_Position, gl_in[2].gl_Position,
                            gl_in[1].gl_Position + gl_in[2].gl_Position - gl_in[0].gl_Position);
  vec2 uvs[4] = vec2[4](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(1.0, 1.0));
  for (int i = 0; i < 4; ++i) {
    f_color = g_color[0];
    f_uv = uvs[i];
    gl_Position = wvp * vec4(corners[i].xyz, 1.0);
    EmitVertex();
  }
  EndPrimitive();
}
