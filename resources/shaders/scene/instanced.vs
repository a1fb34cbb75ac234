#version 330
// Scene meshes drawn by instance: each instance's model matrix (four texels)
// and linear colour (one texel) come from the buffer textures that the mesh
// uploads before its draw.
uniform samplerBuffer u_model_matrix_tbo;
uniform samplerBuffer u_color_tbo;
uniform mat4 u_VP;
in vec3 a_pos;
in vec3 a_normal;
out vec3 v_normal;
out vec3 v_worldPos;
out vec4 v_color;
void main()
{
    int first = gl_InstanceID * 4;
    mat4 model = mat4(texelFetch(u_model_matrix_tbo, first), texelFetch(u_model_matrix_tbo, first + 1),
                      texelFetch(u_model_matrix_tbo, first + 2), texelFetch(u_model_matrix_tbo, first + 3));
    vec4 world = model * vec4(a_pos, 1.0);
    // Normals arrive as unnormalised signed bytes; only their direction counts.
    v_normal = mat3(model) * a_normal;
    v_worldPos = world.xyz;
    v_color = texelFetch(u_color_tbo, gl_InstanceID);
    gl_Position = u_VP * world;
}
