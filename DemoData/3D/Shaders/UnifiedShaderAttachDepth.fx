// A weapon's depth where a step draws every item's depth through an effect of its own ("ZPrePass" into
// "GDEPTH", the cascades' "ShadowDepth" through "Depth" into "CSM"): those place a vertex by WORLD alone, which
// would stand the weapon, authored in its bone's space, at its holder's feet. "UnifiedShaderAttach" names this
// effect for those steps, and it draws instead of theirs (IgnoreStepShader): the vertex is carried into the
// holder's model space by BONEMAT first, as in the weapon's own effect, then placed by WORLD under the step's
// camera, and the clip depth z / w (0..1) goes into the red channel as the two step effects write it.
bool IgnoreStepShader = true;
float4x4 WORLD : WORLD;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
float4x4 BONEMAT : BONEMAT;
bool AllowInstancing = false;

vertexshader AttachDepthVS
{
in vec3 POSITION0;
out vec2 v_depth;
void main()
{
    gl_Position = vec4(POSITION0, 1.0) * BONEMAT * WORLD * VIEW * PROJECTION;
    v_depth = gl_Position.zw;
}
}

pixelshader AttachDepthPS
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
        VertexShader = AttachDepthVS;
        PixelShader = AttachDepthPS;
    }
}
