// The first run's drawing test: the full-screen quad of positions already in clip space, drawn 1500 times over in
// one item, each time blended over "BWtestRT" (1024 x 1024), so the time it takes measures how fast the GPU fills.
// Its output is never looked at.
bool AllowInstancing = false;
texture TestTarget : BWtestRT;

vertexshader BandwidthVS
{
in vec4 POSITION0;
void main()
{
    gl_Position = POSITION0;
}
}

pixelshader BandwidthPS
{
out vec4 colour;
void main()
{
    colour = vec4(0.5, 0.25, 0.125, 0.5);
}
}

technique Default
{
    pass P0 < string Script = "RenderColorTarget0=TestTarget;"; >
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = BandwidthVS;
        PixelShader = BandwidthPS;
    }
}
