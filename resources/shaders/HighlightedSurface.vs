#version 330
// Surfaces and instanced scene meshes drawn as a highlight.
// u_instanced 0: a project's surface, placed by u_WVP; its normal is the
// stored four signed bytes (the fourth the layer byte, not a direction).
// u_instanced above 1 (the chairs): each instance's model matrix (four
// texels) comes from the buffer texture u_model_matrix_tbo and the view by
// u_VP; between the two, the object's u_W with u_VP.
// The outline pass (u_mode 1) pushes the surface out along its normals; the
// second pass (u_mode 0) draws it in place.
uniform samplerBuffer u_model_matrix_tbo;
uniform float u_instanced;
uniform float u_mode;
uniform mat4 u_VP;
uniform mat4 u_W;
uniform mat4 u_WVP;
in vec3 a_pos;
in vec4 a_normal;
out vec3 v_normal;
void main()
{
    // Normals arrive as unnormalised signed bytes; only their direction counts.
    vec3 direction = a_normal.xyz;
    float len = length(direction);
    vec3 normal = len > 0.0 ? direction / len : vec3(0.0);
    vec3 position = a_pos + normal * (u_mode > 0.5 ? 0.01 : 0.0);
    if (u_instanced < 0.5) {
        v_normal = normal;
        gl_Position = u_WVP * vec4(position, 1.0);
        return;
    }
    mat4 model = u_W;
    if (u_instanced > 1.5) {
        int first = gl_InstanceID * 4;
        model = mat4(texelFetch(u_model_matrix_tbo, first), texelFetch(u_model_matrix_tbo, first + 1),
                     texelFetch(u_model_matrix_tbo, first + 2), texelFetch(u_model_matrix_tbo, first + 3));
    }
    v_normal = mat3(model) * normal;
    gl_Position = u_VP * model * vec4(position, 1.0);
}
