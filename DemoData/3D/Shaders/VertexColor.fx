// Lines and shapes in their vertex colours: POSITION (three floats) and COLOR (a D3DCOLOR) per vertex.
// "Instanced" takes WORLD per instance: its four rows arrive as TEXCOORD3 to TEXCOORD6 of the instance stream, and
// mat4() takes them as columns, which gives the same transposed matrix a committed WORLD holds. Either way the
// position multiplies from the left.
float4x4 WORLD : WORLD < bool InstanceData = true; >;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;

vertexshader VertexColorVS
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

vertexshader VertexColorInstancedVS
{
in vec3 POSITION0;
in vec4 COLOR0;
in vec4 TEXCOORD3;
in vec4 TEXCOORD4;
in vec4 TEXCOORD5;
in vec4 TEXCOORD6;
out vec4 v_colour;
void main()
{
    mat4 world = mat4(TEXCOORD3, TEXCOORD4, TEXCOORD5, TEXCOORD6);
    gl_Position = vec4(POSITION0, 1.0) * world * VIEW * PROJECTION;
    v_colour = COLOR0;
}
}

pixelshader VertexColorPS
{
in vec4 v_colour;
out vec4 colour;
void main()
{
    colour = v_colour;
}
}

technique Default
{
    pass P0
    {
        ZEnable = true;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = VertexColorVS;
        PixelShader = VertexColorPS;
    }
}

technique Instanced
{
    pass P0
    {
        ZEnable = true;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = VertexColorInstancedVS;
        PixelShader = VertexColorPS;
    }
}
