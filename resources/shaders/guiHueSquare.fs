#version 330
// The mask colour picker's square for the hue u_color (fully saturated):
// saturation grows left to right, darkness top to bottom, each through a
// smoothstep over 0.05 to 0.95, so that the edges hold pure white, pure
// hue and black. The formula is the one that picks the mask's colour, so
// each point shows what a press there applies. The colours are the mask's
// own bytes (sRGB); the target encodes linear values, hence the 2.2 power,
// as the panel's proxy colours have it.
uniform vec3 u_color;
in vec2 v_local;
out vec4 fragColor;

void main()
{
    float saturation = (v_local.x + 1.0) * 0.5;
    float darkness = (1.0 - v_local.y) * 0.5;
    vec3 picked = (vec3(1.0) + smoothstep(0.05, 0.95, saturation) * (u_color - vec3(1.0))) *
                  (1.0 - smoothstep(0.05, 0.95, darkness));
    fragColor = vec4(pow(clamp(picked, 0.0, 1.0), vec3(2.2)), 1.0);
}
