// The deferred pass's z pre-pass: every scene item of the "ZPrePass" step is drawn through this effect (the step
// names it as its camera effect), which writes the item's Direct3D clip depth, z / w in 0..1, into the red channel
// of "GDEPTH". POSITION (three floats) and WORLD, VIEW, PROJECTION as "UnifiedShader" takes them; "Instanced"
// takes WORLD per instance as TEXCOORD3 to TEXCOORD6.
// "Skinned" moves each vertex by the item's SKINBONEQUAT palette first, so an animated part's depth is its pose's.
float4x4 WORLD : WORLD < bool InstanceData = true; >;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
float4 SkinBones[128] : SKINBONEQUAT;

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

vertexshader DepthSkinnedVS
{
in vec3 POSITION0;
in vec4 BLENDINDICES0;
in vec4 BLENDWEIGHT0;
out vec2 v_depth;
// q v conj(q) for a unit quaternion q.
vec3 Turn(vec4 q, vec3 v)
{
    return v + 2.0 * cross(q.xyz, cross(q.xyz, v) + q.w * v);
}
void main()
{
    vec3 position = vec3(0.0);
    for (int i = 0; i < 4; ++i)
    {
        int bone = int(BLENDINDICES0[i] + 0.5);
        position += BLENDWEIGHT0[i] * (Turn(SkinBones[2 * bone], POSITION0) + SkinBones[2 * bone + 1].xyz);
    }
    gl_Position = vec4(position, 1.0) * WORLD * VIEW * PROJECTION;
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

technique Skinned
{
    pass P0
    {
        ZEnable = true;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = DepthSkinnedVS;
        PixelShader = DepthPS;
    }
}
