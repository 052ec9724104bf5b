// The cascaded shadows' depth: every item of a "ShadowDepth" step is drawn through this effect (the step names it
// as its camera effect) from the cascade's light camera, writing the clip depth z / w in 0..1 into the one float
// channel of "CSM". "Instanced" takes WORLD per instance as TEXCOORD3 to TEXCOORD6.
float4x4 WORLD : WORLD < bool InstanceData = true; >;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;

vertexshader DepthVS
{
in vec3 POSITION0;
out vec2 v_depth;
void main()
{
    gl_Position = vec4(POSITION0, 1.0) * WORLD * VIEW * PROJECTION;
    v_depth = gl_Position.zw;
}
}

vertexshader DepthInstancedVS
{
in vec3 POSITION0;
in vec4 TEXCOORD3;
in vec4 TEXCOORD4;
in vec4 TEXCOORD5;
in vec4 TEXCOORD6;
out vec2 v_depth;
void main()
{
    gl_Position = vec4(POSITION0, 1.0) * mat4(TEXCOORD3, TEXCOORD4, TEXCOORD5, TEXCOORD6) * VIEW * PROJECTION;
    v_depth = gl_Position.zw;
}
}

pixelshader DepthPS
{
in vec2 v_depth;
out vec4 colour;
void main()
{
    colour = vec4(v_depth.x / v_depth.y, 0.0, 0.0, 1.0);
}
}

technique Default
{
    pass P0
    {
        ZEnable = true;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = DepthVS;
        PixelShader = DepthPS;
    }
}

technique Instanced
{
    pass P0
    {
        ZEnable = true;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = DepthInstancedVS;
        PixelShader = DepthPS;
    }
}
