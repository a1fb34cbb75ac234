#version 330
// Textured scene meshes drawn by instance. The colour comes from u_color, not
// from the colour buffer texture: that one sits on unit 0, where u_texture
// is, and two sampler types on one unit make the draw fail.
uniform samplerBuffer u_model_matrix_tbo;
uniform mat4 u_VP;
in vec3 a_pos;
in vec3 a_normal;
in vec2 a_uv;
out vec3 v_normal;
out vec2 v_uv;
void main()
{
    int first = gl_InstanceID * 4;
    mat4 model = mat4(texelFetch(u_model_matrix_tbo, first), texelFetch(u_model_matrix_tbo, first + 1),
                      texelFetch(u_model_matrix_tbo, first + 2), texelFetch(u_model_matrix_tbo, first + 3));
    v_normal = mat3(model) * a_normal;
    v_uv = a_uv;
    gl_Position = u_VP * model * vec4(a_pos, 1.0);
}
