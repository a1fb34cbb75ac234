#version 330
// Composite of the volume target: each grid vertex is drawn where it lies on
// screen (a_uv) and samples the target where its ray was cast (a_pos). The
// plain grid has a_pos == a_uv, so it reads the target unchanged.
in vec2 a_pos;
in vec2 a_uv;
uniform float u_distortion;
out vec2 v_targetUv;
void main()
{
    vec2 target = u_distortion > 1.0 ? a_pos : a_uv;
    v_targetUv = target * 0.5 + 0.5;
    gl_Position = vec4(a_uv, 0.0, 1.0);
}
