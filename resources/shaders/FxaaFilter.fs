#version 330
// Fast approximate anti-aliasing: find how strongly and in which direction
// the luminance changes around the pixel, then blur along the edge (across
// the gradient) by a distance that grows as the edge gets flatter. Pixels
// whose neighbourhood has no contrast come out almost unchanged.
uniform sampler2D u_filterTexture;
uniform vec3 u_inverseFilterTextureSize; // one texel in texture units
uniform float u_fxaaSpanMax;             // longest blur, in texels
uniform float u_fxaaReduceMin;           // floor of the direction damping
uniform float u_fxaaReduceMul;           // damping per unit of local luma
in vec2 v_uv;
out vec4 fragColor;

// Perceived brightness. The source may be decoded to linear light; the
// square root brings it near the eye's response, where edges are judged.
float Luma(vec3 colour)
{
    return dot(sqrt(max(colour, vec3(0.0))), vec3(0.299, 0.587, 0.114));
}

vec3 Fetch(vec2 uv)
{
    return texture(u_filterTexture, uv).rgb;
}

void main()
{
    vec2 texel = u_inverseFilterTextureSize.xy;
    vec4 centre = texture(u_filterTexture, v_uv);

    // The four diagonal neighbours, one texel away on each axis (+y is up).
    float lumaTL = Luma(Fetch(v_uv + vec2(-1.0, 1.0) * texel));
    float lumaTR = Luma(Fetch(v_uv + vec2(1.0, 1.0) * texel));
    float lumaBL = Luma(Fetch(v_uv + vec2(-1.0, -1.0) * texel));
    float lumaBR = Luma(Fetch(v_uv + vec2(1.0, -1.0) * texel));
    float lumaC = Luma(centre.rgb);

    float lumaLow = min(lumaC, min(min(lumaTL, lumaTR), min(lumaBL, lumaBR)));
    float lumaHigh = max(lumaC, max(max(lumaTL, lumaTR), max(lumaBL, lumaBR)));

    // The gradient (gx, gy) turned by a quarter to (-gy, gx): it points
    // along the edge.
    vec2 along = vec2((lumaBL + lumaBR) - (lumaTL + lumaTR),
                      (lumaTR + lumaBR) - (lumaTL + lumaBL));

    // Normalise by the smaller component, damped so that faint or noisy
    // gradients do not produce long blurs.
    float damping = max((lumaTL + lumaTR + lumaBL + lumaBR) * 0.25 * u_fxaaReduceMul, u_fxaaReduceMin);
    float scale = 1.0 / (min(abs(along.x), abs(along.y)) + damping);
    along = clamp(along * scale, vec2(-u_fxaaSpanMax), vec2(u_fxaaSpanMax)) * texel;

    // A short blur from two taps near the centre, a longer one adding two
    // taps at the ends of the span.
    vec3 nearBlur = 0.5 * (Fetch(v_uv - along / 6.0) + Fetch(v_uv + along / 6.0));
    vec3 farBlur = 0.5 * nearBlur + 0.25 * (Fetch(v_uv - along * 0.5) + Fetch(v_uv + along * 0.5));

    // The long blur may reach past the edge into unrelated colours; its luma
    // then leaves the neighbourhood's range and the short blur is kept.
    float lumaFar = Luma(farBlur);
    vec3 result = (lumaFar < lumaLow || lumaFar > lumaHigh) ? nearBlur : farBlur;
    fragColor = vec4(result, centre.a);
}
