#version 330
// A check box: a GUI panel in the proxy's colour (corners rounded by
// u_radius pixels, lightened while hovered) with a light square mark in its
// middle half while u_checked is 1. While u_enabled is 0 it is greyed and
// half transparent, and hovering does not lighten it.
uniform vec4 u_color;
uniform float u_focus;
uniform float u_radius;
uniform vec2 u_dimensionsInPixels;  // half width and half height in pixels
uniform float u_checked;
uniform float u_enabled;
in vec2 v_local;
in vec2 v_uv;
out vec4 fragColor;

const vec3 k_mark = vec3(0.92, 0.93, 0.95);

// Fraction of the pixel inside the rounded rectangle.
float Coverage(vec2 local)
{
    if (u_radius <= 0.0) return 1.0;
    vec2 halfSize = abs(u_dimensionsInPixels);
    float radius = min(u_radius, min(halfSize.x, halfSize.y));
    vec2 q = abs(local * halfSize) - (halfSize - radius);
    float distance = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
    return clamp(0.5 - distance, 0.0, 1.0);
}

void main()
{
    float enabled = clamp(u_enabled, 0.0, 1.0);
    vec3 rgb = u_color.rgb + (vec3(1.0) - u_color.rgb) * (0.15 * u_focus * enabled);
    float inMark = step(max(abs(v_local.x), abs(v_local.y)), 0.5);
    rgb = mix(rgb, k_mark, inMark * clamp(u_checked, 0.0, 1.0));
    float grey = dot(rgb, vec3(0.299, 0.587, 0.114));
    rgb = mix(vec3(grey), rgb, 0.4 + 0.6 * enabled);
    float alpha = u_color.a * Coverage(v_local) * (0.5 + 0.5 * enabled);
    fragColor = vec4(rgb, alpha);
}
