#version 330
// The highlight colour: solid in the outline pass (u_mode 1). In the second
// pass (u_mode 0) a surface (u_instanced 0) keeps the same colour, the pass
// only moving its depth to the far plane so that the surface's own draw
// covers the outline; an instanced mesh is shaded by its facing and half
// transparent.
uniform vec4 u_highlightColor;
uniform float u_mode;
uniform float u_instanced;
in vec3 v_normal;
out vec4 fragColor;
void main()
{
    if (u_mode > 0.5 || u_instanced < 0.5) {
        fragColor = u_highlightColor;
        return;
    }
    float len = length(v_normal);
    float facing = len > 0.0 ? 0.6 + 0.4 * abs(normalize(v_normal).z) : 1.0;
    fragColor = vec4(u_highlightColor.rgb * facing, u_highlightColor.a * 0.5);
}
