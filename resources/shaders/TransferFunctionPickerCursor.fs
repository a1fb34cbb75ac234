#version 330
// The colour picker's cursor: a white ring with a dark edge, open in the
// middle so that the picked pixel under its centre shows the field.
uniform vec2 u_dimensionsInPixels;  // half width and half height in pixels
in vec2 v_local;
in vec2 v_uv;
out vec4 fragColor;

void main()
{
    vec2 halfSize = abs(u_dimensionsInPixels);
    float radius = min(halfSize.x, halfSize.y) - 1.0;
    float d = length(v_local * halfSize);
    float outer = clamp(radius + 0.5 - d, 0.0, 1.0);
    float inner = clamp(d - (radius - 5.5), 0.0, 1.0);
    float ring = outer * inner;
    if (ring <= 0.0) discard;
    float white = clamp(radius - 1.0 - d, 0.0, 1.0) * clamp(d - (radius - 4.0), 0.0, 1.0);
    fragColor = vec4(mix(vec3(0.02), vec3(1.0), white), ring);
}
