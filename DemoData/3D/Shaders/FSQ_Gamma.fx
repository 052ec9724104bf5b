// The present: "FINALSCENE" onto the back buffer as pow(rgb, GAMMA) with alpha 1 (GAMMA 1.0 leaves it as drawn).
bool AllowInstancing = false;
float GAMMA : GAMMA;
float2 QUADOFFSET : QUADOFFSET;
texture FinalMap : FINALSCENE;
sampler2D FinalSampler = sampler_state { Texture = <FinalMap>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };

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

pixelshader GammaPS
{
in vec2 v_uv;
out vec4 colour;
void main()
{
    colour = vec4(pow(max(texture(FinalSampler, v_uv).rgb, vec3(0.0)), vec3(GAMMA)), 1.0);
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
        PixelShader = GammaPS;
    }
}
