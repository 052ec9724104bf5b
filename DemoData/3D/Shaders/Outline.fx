// The unit outlines of the forward-alpha pass: every item of the "Outline" step is drawn through this effect,
// pushed out along its normal by a small width and drawn back faces only in a dark colour over "FINALSCENE",
// so a rim shows around the shape where the item itself does not cover it.
float4x4 WORLD : WORLD < bool InstanceData = true; >;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;

vertexshader OutlineVS
{
in vec3 POSITION0;
in vec3 NORMAL0;
void main()
{
    gl_Position = vec4(POSITION0 + NORMAL0 * 0.03, 1.0) * WORLD * VIEW * PROJECTION;
}
}

pixelshader OutlinePS
{
out vec4 colour;
void main()
{
    colour = vec4(0.05, 0.05, 0.05, 1.0);
}
}

technique Default
{
    pass P0
    {
        ZEnable = true;
        CullMode = CW;
        AlphaBlendEnable = false;
        VertexShader = OutlineVS;
        PixelShader = OutlinePS;
    }
}
