// The renderer owner's fallback effect: POSITION (three floats) transformed by WORLD, VIEW and PROJECTION, drawn
// plain white.
bool AllowInstancing = false;
float4x4 WORLD : WORLD;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;

vertexshader DefaultVS
{
in vec3 POSITION0;
void main()
{
    gl_Position = vec4(POSITION0, 1.0) * WORLD * VIEW * PROJECTION;
}
}

pixelshader DefaultPS
{
out vec4 colour;
void main()
{
    colour = vec4(1.0, 1.0, 1.0, 1.0);
}
}

technique Default
{
    pass P0
    {
        ZEnable = true;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = DefaultVS;
        PixelShader = DefaultPS;
    }
}
