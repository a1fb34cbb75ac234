#version 330
// GUI quads: the quad spans -1..1 on both axes and u_local2dTransform maps it
// onto the element's rectangle on the canvas (scale by the half size, turn,
// move to the centre); u_WVP takes canvas units to clip space.
uniform mat4 u_WVP;
uniform mat3 u_local2dTransform;
in vec3 a_pos;
in vec2 a_uv;
out vec2 v_local;
out vec2 v_uv;
void main()
{
    vec3 canvas = u_local2dTransform * vec3(a_pos.xy, 1.0);
    v_local = a_pos.xy;
    v_uv = a_uv;
    gl_Position = u_WVP * vec4(canvas.xy, 0.0, 1.0);
}
