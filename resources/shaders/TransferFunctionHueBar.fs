#version 330
// The colour editor's hue slider track: the hues 0 to 360 degrees from the
// left edge to the right, at full saturation and value, in sRGB.
uniform vec2 u_dimensionsInPixels;
in vec2 v_local;
in vec2 v_uv;
out vec4 fragColor;

void main()
{
    float h = clamp((v_local.x + 1.0) * 0.5, 0.0, 1.0) * 6.0;
    vec3 srgb = clamp(vec3(abs(h - 3.0) - 1.0, 2.0 - abs(h - 2.0), 2.0 - abs(h - 4.0)), 0.0, 1.0);
    fragColor = vec4(pow(srgb, vec3(2.2)), 1.0);
}
