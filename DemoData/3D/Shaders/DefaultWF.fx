// The debug shapes' effect (boxes, cylinders, rings and bounds boxes of motion actors, the editor's camera maps):
// POSITION (three floats) and COLOR (a D3DCOLOR) per vertex, drawn in the vertex colour at half opacity over the
// scene, so that what a shape stands around stays visible through it; the device layer has no wire fill, so the
// shape is filled. Matrices hold the transpose of the renderer's column-vector matrices: the position multiplies
// from the left.
float4x4 WORLD : WORLD;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
bool AllowInstancing = false;

vertexshader DefaultWFVS
{
in vec3 POSITION0;
in vec4 COLOR0;
out vec4 v_colour;
void main()
{
    gl_Position = vec4(POSITION0, 1.0) * WORLD * VIEW * PROJECTION;
    v_colour = COLOR0;
}
}

pixelshader DefaultWFPS
{
in vec4 v_colour;
out vec4 colour;
void main()
{
    colour = vec4(v_colour.rgb, 0.5 * v_colour.a);
}
}

technique Default
{
    pass P0
    {
        ZEnable = true;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = DefaultWFVS;
        PixelShader = DefaultWFPS;
    }
}
