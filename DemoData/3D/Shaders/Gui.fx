// The GUI's textured, coloured quads: POSITION (two floats), COLOR (a D3DCOLOR) and TEXCOORD (three floats).
// Matrices hold the transpose of the renderer's column-vector matrices, so the position multiplies from the left.
bool AllowInstancing = false;
float4x4 WORLD : WORLD;
float4x4 PROJECTION : PROJECTION;
texture DiffuseMap : DIFFUSE;
sampler2D DiffuseSampler = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };

vertexshader GuiVS
{
in vec2 POSITION0;
in vec4 COLOR0;
in vec3 TEXCOORD0;
out vec4 v_colour;
out vec2 v_uv;
void main()
{
    gl_Position = vec4(POSITION0, 0.0, 1.0) * WORLD * PROJECTION;
    v_colour = COLOR0;
    v_uv = TEXCOORD0.xy;
}
}

pixelshader GuiPS
{
in vec4 v_colour;
in vec2 v_uv;
out vec4 colour;
void main()
{
    colour = v_colour * texture(DiffuseSampler, v_uv);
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
        VertexShader = GuiVS;
        PixelShader = GuiPS;
    }
}
