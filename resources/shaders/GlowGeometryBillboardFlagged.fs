#version 330
// The whole texture laid over its vertex colour: where the texture is
// transparent the colour shows, so a colour of 0 shows the texture as it is.
// With u_ignoreDepth 1 (the flag) the quad lies in front of everything
// already drawn, as the head-up display must.
uniform sampler2D u_texture;
uniform int u_ignoreDepth;
in vec4 f_color;
in vec2 f_uv;
out vec4 o_color;
void main() {
  vec4 texel = texture(u_texture, f_uv);
  float alpha = texel.a + f_color.a * (1.0 - texel.a);
  vec3 colour = alpha > 0.0 ? (texel.rgb * texel.a + f_color.rgb * f_color.a * (1.0 - texel.a)) / alpha : vec3(0.0);
  o_color = vec4(colour, alpha);
  gl_FragDepth = u_ignoreDepth == 1 ? 0.0 : gl_FragCoord.z;
}
