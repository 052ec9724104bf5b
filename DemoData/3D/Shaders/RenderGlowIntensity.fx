// The glow's bright parts, "SCENET" into the quarter-size "GLOWINTENSITY":
// max(scene.rgb - 0.8, 0) * RENDERGLOWINTENSITY * RENDERGLOWSPEC, alpha 1. Colours of 0.8 and below give no glow.
bool AllowInstancing = false;
float RENDERGLOWINTENSITY : RENDERGLOWINTENSITY;
float RENDERGLOWSPEC : RENDERGLOWSPEC;
float2 QUADOFFSET : QUADOFFSET;
texture SceneMap : SCENET;
sampler2D SceneSampler = sampler_state { Texture = <SceneMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };

vertexshader QuadVS
{
in vec3 POSITION0;
in vec2 TEXCOORD0;
out vec2 v_uv;
void main()
{
    gl_Position = vec4(POSITION0, 1.0);
    v_uv = TEXCOORD0 + QUADOFFSET;
}
}

pixelshader GlowPS
{
in vec2 v_uv;
out vec4 colour;
void main()
{
    vec3 scene = texture(SceneSampler, v_uv).rgb;
    colour = vec4(max(scene - vec3(0.8), vec3(0.0)) * RENDERGLOWINTENSITY * RENDERGLOWSPEC, 1.0);
}
}

technique Default
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = QuadVS;
        PixelShader = GlowPS;
    }
}
