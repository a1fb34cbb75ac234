#version 330
// The colour editor's saturation and value field for the hue u_color:
// saturation grows to the right, value upwards; the outer 4 % of each axis
// holds the full value, so that the cursor (kept a little inside the
// field) reaches the pure hue and white. The field is drawn so that the
// framebuffer holds the sRGB colour itself, which is what the picker reads
// back.
uniform vec3 u_color;
in vec2 v_local;
in vec2 v_uv;
out vec4 fragColor;

void main()
{
    vec2 uv = vec2((v_local.x + 1.0) * 0.5, (v_local.y + 1.0) * 0.5);  // v up
    float saturation = clamp(uv.x / 0.96, 0.0, 1.0);
    float value = clamp(uv.y / 0.96, 0.0, 1.0);
    vec3 srgb = mix(vec3(1.0), u_color, saturation) * value;
    fragColor = vec4(pow(srgb, vec3(2.2)), 1.0);
}
