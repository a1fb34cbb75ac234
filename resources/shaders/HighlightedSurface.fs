#version 330
// The highlight colour: solid in the outline pass (u_mode 1), shaded by the
// surface's facing and half transparent in the fill pass (u_mode 0).
uniform vec4 u_highlightColor;
uniform float u_mode;
in vec3 v_normal;
out vec4 fragColor;
void main()
{
    if (u_mode > 0.5) {
        fragColor = u_highlightColor;
        return;
    }
    float len = length(v_normal);
    float facing = len > 0.0 ? 0.6 + 0.4 * abs(normalize(v_normal).z) : 1.0;
    fragColor = vec4(u_highlightColor.rgb * facing, u_highlightColor.a * 0.5);
}
