// A weapon's mesh joined to its holder's Link: POSITION and NORMAL (three floats each) and TEXCOORD0 (two floats)
// in the bone's space, carried into the holder's model space by BONEMAT (the bone's current model transform) and
// then placed by the holder's WORLD. Both arrive as the transpose of the renderer's column-vector matrix (their
// translation in the last row), so a vertex multiplies them from the left, the bone's first. The DIFFUSE texture
// is lit by the one fixed light the units' effect uses; HOVER_HIGHLIGHT (0 to 1) brightens the weapon with its
// holder while hovered.
// In the deferred pass's "Deferred" step the _DEFERRED_OUTPUT variant writes the unlit colour (alpha 1) and the
// world normal (n * 0.5 + 0.5) into the G-buffer (with deferred shading only: without it "Deferred" takes the
// plain, lit technique). The depth pre-pass and the cascades' depth draw every item through an effect of their own
// that places a vertex by WORLD alone and knows no BONEMAT: there the weapon takes UnifiedShaderAttachDepth, which
// draws instead of the step's effect, so its depth and its shadow stay at the bone. The outline step's effect
// places a vertex by WORLD alone too (the weapon's rim stood at its holder's feet): there the weapon takes that
// effect's _BONE_ATTACHED form, which applies BONEMAT first. It stays out of the light, decal, fog and sky steps;
// the forward and outline steps follow the holder's step bits.
string RenderStepShader = "Deferred=UnifiedShaderAttach _DEFERRED_OUTPUT=1|ZPrePass=UnifiedShaderAttachDepth|ShadowDepth=UnifiedShaderAttachDepth|Outline=Outline _BONE_ATTACHED=1";
string RenderStepDiscard = "Decals|LightPrePass|VolumetricFog|Weather|EyefishSky";
float4x4 WORLD : WORLD;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
float4x4 BONEMAT : BONEMAT;
float HOVER_HIGHLIGHT : HOVER_HIGHLIGHT;
bool AllowInstancing = false;
texture DiffuseMap : DIFFUSE;
sampler2D DiffuseSampler = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Wrap; AddressV = Wrap; };

vertexshader UnifiedShaderAttachVS
{
in vec3 POSITION0;
in vec3 NORMAL0;
in vec2 TEXCOORD0;
out vec3 v_normal;
out vec2 v_uv;
void main()
{
    vec4 model = vec4(POSITION0, 1.0) * BONEMAT;
    vec3 normal = (vec4(NORMAL0, 0.0) * BONEMAT).xyz;
    gl_Position = model * WORLD * VIEW * PROJECTION;
    v_normal = (vec4(normal, 0.0) * WORLD).xyz;
    v_uv = TEXCOORD0;
}
}

pixelshader UnifiedShaderAttachPS
{
in vec3 v_normal;
in vec2 v_uv;
layout(location = 0) out vec4 colour;
#ifdef _DEFERRED_OUTPUT
layout(location = 1) out vec4 normalOut;
#endif
void main()
{
    vec4 diffuse = texture(DiffuseSampler, v_uv);
    float hover = 0.3 * clamp(HOVER_HIGHLIGHT, 0.0, 1.0);
#ifdef _DEFERRED_OUTPUT
    colour = vec4(mix(diffuse.rgb, vec3(1.0), hover), 1.0);
    normalOut = vec4(normalize(v_normal) * 0.5 + 0.5, 1.0);
#else
    vec3 light = normalize(vec3(0.4, 0.3, 1.0));
    float lit = 0.25 + 0.75 * max(dot(normalize(v_normal), light), 0.0);
    vec3 shaded = diffuse.rgb * lit;
    colour = vec4(mix(shaded, vec3(1.0), hover), diffuse.a);
#endif
}
}

technique Default
{
    pass P0
    {
        ZEnable = true;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = UnifiedShaderAttachVS;
        PixelShader = UnifiedShaderAttachPS;
    }
}
