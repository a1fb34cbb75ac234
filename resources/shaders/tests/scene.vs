#version 420
// Uses every per-object uniform that a render proxy sets, so that none is
// optimised away and each can be read back. SCENE_TBO 1 places each instance
// with the matrix and colour buffer textures of the mesh; 0 uses u_WVP and
// the two 2D samplers instead (a unit cannot serve two sampler types in one
// draw).
#ifndef SCENE_TBO
#define SCENE_TBO 1
#endif
in vec3 a_pos;
uniform mat4 u_WVP;
uniform mat4 u_IWVP;
uniform mat4 u_VP;
uniform mat4 u_W;
uniform vec3 u_eyePosition;
uniform float u_time;
uniform vec4 u_color;
uniform float u_rimlight;
uniform vec2 u_uv0;
uniform vec2 u_uvt;
uniform float u_radius;
uniform float u_fullyLit;
uniform float u_rand;
uniform vec3 u_sunDirection;
uniform vec3 u_sunLuminance;
uniform vec3 u_skyLuminance;
#if SCENE_TBO
uniform samplerBuffer u_color_tbo;
uniform samplerBuffer u_model_matrix_tbo;
#endif
out vec4 v_color;
void main()
{
    float tiny = 1e-30 * (u_IWVP[0][0] + u_W[0][0] + u_eyePosition.x + u_time + u_rimlight + u_uv0.x + u_uvt.x +
                          u_radius + u_fullyLit + u_rand + u_sunDirection.x + u_sunLuminance.x + u_skyLuminance.x +
                          u_WVP[0][0] + u_VP[0][0]);
#if SCENE_TBO
    int first = gl_InstanceID * 4;
    mat4 model = mat4(texelFetch(u_model_matrix_tbo, first), texelFetch(u_model_matrix_tbo, first + 1),
                      texelFetch(u_model_matrix_tbo, first + 2), texelFetch(u_model_matrix_tbo, first + 3));
    gl_Position = u_VP * model * vec4(a_pos, 1.0);
    v_color = texelFetch(u_color_tbo, gl_InstanceID) * u_color + vec4(tiny);
#else
    gl_Position = u_WVP * vec4(a_pos, 1.0);
    v_color = u_color + vec4(tiny);
#endif
}
