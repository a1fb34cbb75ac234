#version 330
// Light-mapped scene meshes. The light map takes unit 1, where the model
// matrix buffer texture is, so the model matrix comes from u_W: these
// meshes are drawn one instance at a time.
uniform mat4 u_W;
uniform mat4 u_VP;
in vec3 a_pos;
in vec3 a_normal;
in vec2 a_uv;
in vec2 a_uv2;
out vec3 v_normal;
out vec2 v_uv;
out vec2 v_uv2;
void main()
{
    v_normal = mat3(u_W) * a_normal;
    v_uv = a_uv;
    v_uv2 = a_uv2;
    gl_Position = u_VP * u_W * vec4(a_pos, 1.0);
}
