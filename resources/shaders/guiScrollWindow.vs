#version 330
// A scroll window's quad, as the GUI panel's, also handing its half size
// in canvas units (the columns of u_local2dTransform) to the fragments,
// which draw the scroll bar in canvas units.
uniform mat4 u_WVP;
uniform mat3 u_local2dTransform;
in vec3 a_pos;
in vec2 a_uv;
out vec2 v_local;
out vec2 v_halfSize;
void main()
{
    vec3 canvas = u_local2dTransform * vec3(a_pos.xy, 1.0);
    v_local = a_pos.xy;
    v_halfSize = vec2(length(u_local2dTransform[0].xy), length(u_local2dTransform[1].xy));
    gl_Position = u_WVP * vec4(canvas.xy, 0.0, 1.0);
}
