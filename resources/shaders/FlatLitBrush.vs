#version 400
// Free-hand brush strokes, one stroke per draw as a line strip with
// adjacency; FlatLitBrush.gs turns each segment into brush geometry and
// FlatLitBrush.fs lights it.
//
// Every vertex is one painted point in room coordinates (the strokes are
// drawn with the identity world matrix):
//   a_pos     the point;
//   a_weight  the brush size there, in room units (ribbon width, tube side);
//   a_normal  the brush's orientation vector there: any length, only its
//             direction across the stroke counts;
//   a_color   R, G, B, A as unsigned bytes handed over unnormalised, so
//             0..255; the palette colours are sRGB, as the user picked them.
//             A is always 255: strokes are opaque.
// The stage only hands these on; the colour is turned into linear light here,
// once per point, because the framebuffer encodes to sRGB on write and the
// stroke should show the picked colour itself where it is lit at 1.
in vec3 a_pos;
in float a_weight;
in vec3 a_normal;
in vec4 a_color;
out vec3 g_orientation;
out float g_size;
out vec3 g_color;

// The exact sRGB decoding, the inverse of what GL_FRAMEBUFFER_SRGB applies,
// so that a byte comes back as the same byte (a plain power of 2.2 would
// darken the small channels, e.g. the 15 of the palette's red).
vec3 Linear(vec3 srgb) {
  vec3 low = srgb / 12.92;
  vec3 high = pow((srgb + 0.055) / 1.055, vec3(2.4));
  return mix(high, low, vec3(lessThanEqual(srgb, vec3(0.04045))));
}

void main() {
  gl_Position = vec4(a_pos, 1.0);
  g_orientation = a_normal;
  g_size = a_weight;
  g_color = Linear(clamp(a_color.rgb / 255.0, 0.0, 1.0));
}
