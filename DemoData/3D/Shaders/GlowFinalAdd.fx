// The glow added onto "FINALSCENE": the "GLOWINTENSITY" texel's rgb, blended One + One (alpha unchanged).
bool AllowInstancing = false;
float2 QUADOFFSET : QUADOFFSET;
texture GlowMap : GLOWINTENSITY;
sampler2D GlowSampler = sampler_state { Texture = <GlowMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };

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

pixelshader AddPS
{
in vec2 v_uv;
out vec4 colour;
void main()
{
    colour = vec4(texture(GlowSampler, v_uv).rgb, 0.0);
}
}

technique Default
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        VertexShader = QuadVS;
        PixelShader = AddPS;
    }
}
