// The fog of war over the minimap: a full-screen quad into "DIFFUSE" that darkens each place by its fog, black
// with the explored density of "FOGOFWAR" (green, 0 revealed, 1 fogged) as alpha, over the level seen from above.
bool AllowInstancing = false;
float2 QUADOFFSET : QUADOFFSET;
texture FogMap : FOGOFWAR;
sampler2D FogSampler = sampler_state { Texture = <FogMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };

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

pixelshader FogPS
{
in vec2 v_uv;
out vec4 colour;
void main()
{
    // The map's rows run from the level's low y up; the minimap's from its top.
    float explored = texture(FogSampler, vec2(v_uv.x, 1.0 - v_uv.y)).g;
    colour = vec4(0.0, 0.0, 0.0, explored * 0.8);
}
}

technique Default
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = QuadVS;
        PixelShader = FogPS;
    }
}
