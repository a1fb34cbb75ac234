#version 330
// The avatar's surface: its base colour texture (unit 10) lit by a light at
// the viewer's head, so that the side of the face turned to the viewer is
// the brightest. With a normal texture (unit 11) the tangent-space normal
// tilts the surface normal in a frame built from the screen-space
// derivatives of position and texture coordinates. A mesh without normals
// (a zero normal) is drawn unlit. Alpha comes from the texture.
uniform sampler2D u_texture;
uniform sampler2D u_normalTexture;
uniform int u_useNormalTexture;
uniform vec3 u_eyePosition;
in vec3 v_worldPosition;
in vec3 v_worldNormal;
in vec2 v_uv;
out vec4 fragColor;

const float k_ambient = 0.35;

vec3 PerturbedNormal(vec3 n)
{
    vec3 dp1 = dFdx(v_worldPosition);
    vec3 dp2 = dFdy(v_worldPosition);
    vec2 duv1 = dFdx(v_uv);
    vec2 duv2 = dFdy(v_uv);
    vec3 t = dp1 * duv2.y - dp2 * duv1.y;
    vec3 b = dp2 * duv1.x - dp1 * duv2.x;
    float scale = inversesqrt(max(max(dot(t, t), dot(b, b)), 1e-20));
    vec3 tangentNormal = texture(u_normalTexture, v_uv).xyz * 2.0 - 1.0;
    return normalize(mat3(t * scale, b * scale, n) * tangentNormal);
}

void main()
{
    vec4 base = texture(u_texture, v_uv);
    float normalLength = length(v_worldNormal);
    float light = 1.0;
    if (normalLength > 1e-6) {
        vec3 n = v_worldNormal / normalLength;
        if (u_useNormalTexture == 1) n = PerturbedNormal(n);
        vec3 toEye = normalize(u_eyePosition - v_worldPosition);
        // Both sides lit alike: the mirror draws the model turned inside out.
        light = k_ambient + (1.0 - k_ambient) * abs(dot(n, toEye));
    }
    fragColor = vec4(base.rgb * light, base.a);
}
