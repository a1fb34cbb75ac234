#version 330
// A flat sprite on a GUI canvas that pulses over time (the key frame
// timeline's cursor away from a key frame): the quad spans -1..1 on both
// axes and u_local2dTransform maps it onto the element's rectangle; u_WVP
// takes canvas units to clip space.
uniform mat4 u_WVP;
uniform mat3 u_local2dTransform;
in vec3 a_pos;
in vec2 a_uv;
out vec2 v_uv;
void main()
{
    vec3 canvas = u_local2dTransform * vec3(a_pos.xy, 1.0);
    v_uv = a_uv;
    gl_Position = u_WVP * vec4(canvas.xy, 0.0, 1.0);
}
