#version 330
// A check box that shows its texture faded until it is chosen: the
// palette buttons of the volume menu (the texture a colour map) and the
// render-mode boxes that another option rules out. The texture is laid
// over a panel in the proxy's colour (by the texture's alpha) with corners
// rounded by u_radius pixels. Unchecked, the picture is faded halfway into
// the panel's colour and half transparent; hovered, it comes up a little;
// checked (u_checked 1), it shows in full inside a light rim. While
// u_enabled is 0 the box is greyed and stays faded, and hovering does
// nothing: a ruled-out option reads as not available.
uniform sampler2D u_texture;
uniform vec4 u_color;
uniform float u_focus;
uniform float u_radius;
uniform vec2 u_dimensionsInPixels;  // half width and half height in pixels
uniform float u_checked;
uniform float u_enabled;
in vec2 v_local;
in vec2 v_uv;
out vec4 fragColor;

const vec3 k_rim = vec3(0.92, 0.93, 0.95);
const float k_rimPixels = 3.0;

// Signed distance in pixels from the rounded rectangle's edge (negative
// inside).
float EdgeDistance(vec2 local)
{
    vec2 halfSize = abs(u_dimensionsInPixels);
    float radius = max(0.0, min(u_radius, min(halfSize.x, halfSize.y)));
    vec2 q = abs(local * halfSize) - (halfSize - radius);
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
}

void main()
{
    float enabled = clamp(u_enabled, 0.0, 1.0);
    float checked = clamp(u_checked, 0.0, 1.0) * enabled;
    float hover = u_focus * enabled;
    vec4 texel = texture(u_texture, v_uv);
    vec3 picture = mix(u_color.rgb, texel.rgb, texel.a);
    // Faded halfway when unchecked, a quarter while hovered, not at all
    // when checked.
    float fade = mix(0.5 - 0.25 * hover, 0.0, checked);
    vec3 rgb = mix(picture, u_color.rgb, fade);
    float distance = EdgeDistance(v_local);
    float rim = checked * clamp(distance + k_rimPixels + 0.5, 0.0, 1.0);
    rgb = mix(rgb, k_rim, rim);
    float grey = dot(rgb, vec3(0.299, 0.587, 0.114));
    rgb = mix(vec3(grey), rgb, 0.4 + 0.6 * enabled);
    float coverage = clamp(0.5 - distance, 0.0, 1.0);
    float alpha = u_color.a * coverage * mix(0.6, 1.0, max(checked, 0.5 * hover)) * (0.5 + 0.5 * enabled);
    fragColor = vec4(rgb, alpha);
}
