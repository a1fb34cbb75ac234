#version 330
// Sun and sky lighting of a surface, its colour, material texture and cut
// planes; docs/meshshading.md gives every term.
uniform vec4 u_color;
uniform vec3 u_eyePosition;
uniform vec3 u_sunDirection;
uniform vec3 u_sunLuminance;
uniform vec3 u_skyLuminance;
uniform float u_rimlight;
uniform float u_hasColor;
uniform float u_hasTexture;
uniform float u_texLuminanceOff;
uniform float u_specularOff;
uniform float u_mtlCount;
uniform sampler3D u_texture;
uniform float u_cutOffset;
uniform int u_planeCount;
uniform vec4 u_planeDirections[10];
uniform vec4 u_planePoints[10];
in vec3 v_worldPosition;
in vec3 v_setPosition;
in vec3 v_normal;
in vec3 v_color;
in vec2 v_uv;
flat in int v_layer;
out vec4 fragColor;
void main()
{
    int planes = clamp(u_planeCount, 0, 10);
    for (int i = 0; i < planes; ++i) {
        float side = dot(v_setPosition - u_planePoints[i].xyz, u_planeDirections[i].xyz);
        // As picking has it: a side that is not a number (a plane of no
        // direction) cuts the point away.
        if (!(side >= u_cutOffset)) discard;
    }
    float len = length(v_normal);
    vec3 n = len > 0.0 ? v_normal / len : vec3(0.0);
    if (!gl_FrontFacing) n = -n;
    vec3 toEye = u_eyePosition - v_worldPosition;
    float eyeLen = length(toEye);
    vec3 v = eyeLen > 0.0 ? toEye / eyeLen : vec3(0.0);
    vec3 l = normalize(u_sunDirection);

    vec3 albedo = u_hasColor > 0.5 ? v_color : u_color.rgb;
    bool textured = u_hasTexture > 0.5;
    vec3 texel = vec3(0.0);
    if (textured) {
        float layers = max(u_mtlCount, 1.0);
        float layer = clamp(float(v_layer), 0.0, layers - 1.0);
        // The layers' rows run from the image's top, as it is decoded; v
        // counts from its bottom (OBJ's and FBX's coordinates, and glTF's
        // once the GLB reader has turned them over).
        texel = texture(u_texture, vec3(v_uv.x, 1.0 - v_uv.y, (layer + 0.5) / layers)).rgb;
        albedo = texel;
    }
    vec3 light = u_skyLuminance + u_sunLuminance * max(dot(n, l), 0.0);
    vec3 colour = albedo * light;
    // With its luminance on, a texture shows its own colour, unlit.
    if (textured && u_texLuminanceOff < 0.5) colour = texel;
    if (u_specularOff < 0.5) {
        vec3 h = normalize(l + v);
        colour += u_sunLuminance * (0.25 * pow(max(dot(n, h), 0.0), 32.0));
    }
    colour += vec3(u_rimlight * pow(1.0 - abs(dot(n, v)), 2.0));
    fragColor = vec4(clamp(colour, 0.0, 1.0), u_color.a);
}
