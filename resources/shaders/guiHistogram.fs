#version 330
// The intensity histogram of up to four data channels: one filled column per
// bin, rising from the element's bottom edge, and, when the histogram follows
// a render's settings, the transfer window of each channel drawn over it.
//
// v_local runs from -1 to 1 across the element, y upward; below, x and y are
// its fractions 0..1 from the left and bottom edges.
//
// u_histogram[256]  the bins: one vec4 per bin, a float per data channel, each
//                   the column's height as a fraction of the element's height
//                   (clamped to 0..1). Entries past u_binCount are not used.
// u_binCount        how many entries of u_histogram belong to this histogram
//                   (at most 256); 0 draws nothing. Bin i of n covers the data
//                   values [i/n, (i+1)/n).
// u_colorMatrix     display colour = u_colorMatrix * data: data channel c is
//                   drawn in u_colorMatrix[c].rgb (column c); where columns of
//                   several channels overlap their colours add, clamped to 1.
// u_xThresholds     (low, high): the data range spread over the width; the data
//                   value at x is mix(low, high, x). Values outside 0..1 are
//                   left empty.
// u_coupled         1 when the uniforms below were written for this draw (the
//                   histogram follows a render); otherwise they are ignored,
//                   whatever the program still holds from earlier draws.
// u_channelSwitch   per data channel, multiplies its column heights (0 hides
//                   the channel, its window curve included).
// u_thresholdLow    per data channel: the range of data values the render
// u_thresholdHigh   shows; column parts outside [low, high] are drawn at 35 %.
// u_windowLow       per data channel: the window the render stretches to its
// u_windowHigh      output range; r = (value - low) / (high - low), clamped to
//                   0..1 (a window of no width steps at low).
// u_contrast        per data channel: slope of the curve around r = 0.5.
// u_intensity       per data channel: brightness factor scaling the curve.
//                   The curve clamp(intensity * ((r - 0.5) * contrast + 0.5),
//                   0, 1) is drawn as a line about one pixel thick in the
//                   channel's colour lightened halfway to white.
uniform vec4 u_histogram[256];
uniform float u_binCount;
uniform mat4 u_colorMatrix;
uniform vec2 u_xThresholds;
uniform float u_coupled;
uniform vec4 u_channelSwitch;
uniform vec4 u_thresholdLow;
uniform vec4 u_thresholdHigh;
uniform vec4 u_windowLow;
uniform vec4 u_windowHigh;
uniform vec4 u_contrast;
uniform vec4 u_intensity;
in vec2 v_local;
out vec4 fragColor;

void main()
{
    vec2 f = v_local * 0.5 + 0.5;
    int n = int(clamp(u_binCount, 0.0, 256.0));
    float value = mix(u_xThresholds.x, u_xThresholds.y, f.x);
    bool coupled = u_coupled > 0.5;
    vec3 rgb = vec3(0.0);
    float alpha = 0.0;
    if (n > 0 && value >= 0.0 && value < 1.0) {
        int i = min(int(value * float(n)), n - 1);
        vec4 heights = clamp(u_histogram[i], 0.0, 1.0);
        vec4 weight = vec4(1.0);
        if (coupled) {
            heights *= u_channelSwitch;
            vec4 shown = step(u_thresholdLow, vec4(value)) * step(vec4(value), u_thresholdHigh);
            weight = mix(vec4(0.35), vec4(1.0), shown);
        }
        for (int c = 0; c < 4; ++c) {
            if (f.y < heights[c]) {
                rgb += u_colorMatrix[c].rgb * weight[c];
                alpha = 1.0;
            }
        }
    }
    if (coupled && value >= 0.0 && value <= 1.0) {
        float pixel = max(fwidth(f.y), 1e-6);
        for (int c = 0; c < 4; ++c) {
            if (u_channelSwitch[c] <= 0.0) continue;
            float width = u_windowHigh[c] - u_windowLow[c];
            float r = width > 0.0 ? clamp((value - u_windowLow[c]) / width, 0.0, 1.0)
                                  : (value >= u_windowLow[c] ? 1.0 : 0.0);
            float curve = clamp(u_intensity[c] * ((r - 0.5) * u_contrast[c] + 0.5), 0.0, 1.0);
            if (abs(f.y - curve) < pixel) {
                rgb = mix(u_colorMatrix[c].rgb, vec3(1.0), 0.5);
                alpha = 1.0;
            }
        }
    }
    fragColor = vec4(min(rgb, vec3(1.0)), alpha);
}
