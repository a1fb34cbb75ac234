#version 330
// A render-mode check box showing its icon: the texture's glyph (its
// alpha, drawn white) on a panel in the proxy's colour with corners rounded
// by u_radius pixels. Checked (u_checked 1), the panel turns the light mark
// colour and the glyph takes the panel's own colour, so a chosen mode reads
// as a lit key; hovering lightens the panel as guiCheckBox does. While
// u_enabled is 0 the box is greyed and half transparent and hovering does
// not lighten it.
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

const vec3 k_mark = vec3(0.92, 0.93, 0.95);
const vec3 k_glyph = vec3(1.0);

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
    float checked = clamp(u_checked, 0.0, 1.0);
    float hover = 0.15 * u_focus * enabled;
    vec3 panel = u_color.rgb + (vec3(1.0) - u_color.rgb) * hover;
    vec3 background = mix(panel, k_mark, checked);
    vec3 glyph = mix(k_glyph, u_color.rgb, checked);
    float ink = texture(u_texture, v_uv).a;
    vec3 rgb = mix(background, glyph, ink);
    float grey = dot(rgb, vec3(0.299, 0.587, 0.114));
    rgb = mix(vec3(grey), rgb, 0.4 + 0.6 * enabled);
    float alpha = u_color.a * Coverage(v_local) * (0.5 + 0.5 * enabled);
    fragColor = vec4(rgb, alpha);
}
