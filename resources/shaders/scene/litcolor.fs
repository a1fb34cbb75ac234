#version 330
// The instance colour under the sun and the sky; fully lit objects (buttons,
// markers) show the colour itself.
uniform vec3 u_sunDirection;
uniform vec3 u_sunLuminance;
uniform vec3 u_skyLuminance;
uniform float u_fullyLit;
in vec3 v_normal;
in vec3 v_worldPos;
in vec4 v_color;
out vec4 fragColor;
void main()
{
    if (u_fullyLit > 0.5) {
        fragColor = v_color;
        return;
    }
    // A mesh without normals gets zero: light it from the sky only.
    float len = length(v_normal);
    float sun = len > 0.0 && length(u_sunDirection) > 0.0 ? max(dot(v_normal / len, normalize(u_sunDirection)), 0.0) : 0.0;
    fragColor = vec4(v_color.rgb * (u_skyLuminance + u_sunLuminance * sun), v_color.a);
}
