#version 330
// Chairs and other instanced scene meshes drawn as a highlight. With
// u_instanced above 1 each instance's model matrix (four texels) comes from
// the buffer texture u_model_matrix_tbo, else the object's u_W is used. The
// outline pass (u_mode 1) pushes the surface out along its normals; the fill
// pass (u_mode 0) draws it in place.
uniform samplerBuffer u_model_matrix_tbo;
uniform float u_instanced;
uniform float u_mode;
uniform mat4 u_VP;
uniform mat4 u_W;
in vec3 a_pos;
in vec3 a_normal;
out vec3 v_normal;
void main()
{
    mat4 model = u_W;
    if (u_instanced > 1.5) {
        int first = gl_InstanceID * 4;
        model = mat4(texelFetch(u_model_matrix_tbo, first), texelFetch(u_model_matrix_tbo, first + 1),
                     texelFetch(u_model_matrix_tbo, first + 2), texelFetch(u_model_matrix_tbo, first + 3));
    }
    // Normals arrive as unnormalised signed bytes; only their direction counts.
    float len = length(a_normal);
    vec3 normal = len > 0.0 ? a_normal / len : vec3(0.0);
    vec3 position = a_pos + normal * (u_mode > 0.5 ? 0.01 : 0.0);
    v_normal = mat3(model) * normal;
    gl_Position = u_VP * model * vec4(position, 1.0);
}
