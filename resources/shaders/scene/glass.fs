#version 330
// Display glass: the instance colour (its alpha is the glass's opacity) with
// a sheen that grows towards grazing angles.
uniform vec3 u_sunDirection;
uniform vec3 u_sunLuminance;
uniform vec3 u_skyLuminance;
uniform vec3 u_eyePosition;
in vec3 v_normal;
in vec3 v_worldPos;
in vec4 v_color;
out vec4 fragColor;
void main()
{
    float len = length(v_normal);
    vec3 toEye = u_eyePosition - v_worldPos;
    float facing = len > 0.0 && length(toEye) > 0.0 ? abs(dot(v_normal / len, normalize(toEye))) : 1.0;
    float sun = len > 0.0 && length(u_sunDirection) > 0.0 ? max(dot(v_normal / len, normalize(u_sunDirection)), 0.0) : 0.0;
    vec3 sheen = (u_skyLuminance + u_sunLuminance * sun) * (1.0 - facing) * 0.5;
    fragColor = vec4(v_color.rgb + sheen, v_color.a);
}
