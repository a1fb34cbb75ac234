#version 330
// A scroll window: its background in the proxy's colour and, in the bar
// strip (0.1 canvas units along the right edge, or the bottom edge of a
// horizontal window), a thumb showing which part of the content is in
// view. The strip's own background shows while a pointer is over it.
uniform vec4 u_color;
uniform float u_offset;            // canvas units scrolled
uniform float u_scrollingLength;   // content length, canvas units
uniform int u_scrollBarDirection;  // 1 vertical, 0 horizontal
uniform int u_showBackground;      // 1 while a pointer is over the strip
in vec2 v_local;
in vec2 v_halfSize;
out vec4 fragColor;

const float k_barWidth = 0.1;
const vec4 k_stripColour = vec4(1.0, 1.0, 1.0, 0.25);
const vec4 k_thumbColour = vec4(1.0, 1.0, 1.0, 0.75);

void main()
{
    bool vertical = u_scrollBarDirection != 0;
    // Distance from the bar's edge of the window and the fraction along the
    // axis (from the top, or from the left), both in canvas terms.
    float fromEdge = vertical ? (1.0 - v_local.x) * v_halfSize.x : (1.0 + v_local.y) * v_halfSize.y;
    float along = vertical ? (1.0 - v_local.y) * 0.5 : (1.0 + v_local.x) * 0.5;
    float extent = 2.0 * (vertical ? v_halfSize.y : v_halfSize.x);
    vec4 colour = u_color;
    if (fromEdge < k_barWidth) {
        if (u_showBackground != 0) colour = mix(colour, vec4(k_stripColour.rgb, 1.0), k_stripColour.a);
        // The window shows [offset, offset + extent] of the content.
        if (u_scrollingLength > extent) {
            float start = u_offset / u_scrollingLength;
            float end = (u_offset + extent) / u_scrollingLength;
            if (along >= start && along <= end) colour = mix(colour, vec4(k_thumbColour.rgb, 1.0), k_thumbColour.a);
        }
    }
    fragColor = colour;
}
