#version 330
// The diffuse texture (first coordinates) lit by its baked light map (second
// coordinates) and the sky.
uniform sampler2D u_texture;
uniform sampler2D u_lightmap;
uniform vec4 u_color;
uniform vec3 u_skyLuminance;
uniform float u_fullyLit;
in vec3 v_normal;
in vec2 v_uv;
in vec2 v_uv2;
out vec4 fragColor;
void main()
{
    vec4 albedo = texture(u_texture, v_uv) * u_color;
    if (u_fullyLit > 0.5) {
        fragColor = albedo;
        return;
    }
    vec3 light = texture(u_lightmap, v_uv2).rgb + u_skyLuminance;
    fragColor = vec4(albedo.rgb * light, albedo.a);
}
