// Ribbons: every point of a ribbon draws the strip from its position to its next-point position, as wide as its
// size x, turned to face the camera. The unit quad of the layout gives the corner: POSITION.y (-0.5 .. 0.5) runs
// along the segment, POSITION.x across it. "Instanced" takes per point, in this order: "PPOS" (position, angle,
// TEXCOORD3), "PSIZE" (half floats: width, head marker, tail marker, global scale, TEXCOORD4), "PCOLOR" (COLOR3),
// "PUV" (the atlas cell or the scroll, TEXCOORD5), "PPOS2" (the next-point position, TEXCOORD6), "PVEC2" (the
// segment vector of the point after, TEXCOORD7) and "WORLD" (TEXCOORD8 to TEXCOORD11). The strip's far edge is
// laid across PVEC2, the next segment's own direction, so that neighbouring segments share their edge; the tail
// point (marker 0) draws nothing. A ribbon's quad reads the texture across the strip only, along the middle row
// of its cell, so that the strip shows no seam between segments. "Default" draws one point from the same values
// as parameters.
// Blended and kept out of the depth and opaque steps, as Particle is.
string RenderStepDiscard = "ZPrePass|Deferred|Decals|LightPrePass|ShadowDepth|FinalZ|Occlusion|Outline|VolumetricFog|EyefishSky|Weather|MiniMap";
float4 PPOS : PPOS < bool InstanceData = true; >;
half4 PSIZE : PSIZE < bool InstanceData = true; bool Float16 = true; >;
int4 PCOLOR : PCOLOR < bool InstanceData = true; bool UByte = true; >;
half2 PUV : PUV < bool InstanceData = true; bool Float16 = true; >;
float4 PPOS2 : PPOS2 < bool InstanceData = true; >;
float4 PVEC2 : PVEC2 < bool InstanceData = true; >;
float4x4 WORLD : WORLD < bool InstanceData = true; >;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
texture DiffuseMap : DIFFUSE;
sampler2D DiffuseSampler = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };

vertexshader RibbonInstancedVS
{
in vec3 POSITION0;
in vec2 TEXCOORD0;
in vec4 TEXCOORD3;
in vec4 TEXCOORD4;
in vec4 COLOR3;
in vec2 TEXCOORD5;
in vec4 TEXCOORD6;
in vec4 TEXCOORD7;
in vec4 TEXCOORD8;
in vec4 TEXCOORD9;
in vec4 TEXCOORD10;
in vec4 TEXCOORD11;
out vec4 v_colour;
out vec2 v_uv;
vec2 Across(vec3 direction, mat4 toView)
{
    vec2 along = (vec4(direction, 0.0) * toView).xy;
    return dot(along, along) > 1e-12 ? normalize(vec2(-along.y, along.x)) : vec2(1.0, 0.0);
}
void main()
{
    mat4 toView = mat4(TEXCOORD8, TEXCOORD9, TEXCOORD10, TEXCOORD11) * VIEW;
    vec3 next = mix(TEXCOORD3.xyz, TEXCOORD6.xyz, TEXCOORD4.z);
    float t = POSITION0.y + 0.5;
    vec4 at = vec4(mix(TEXCOORD3.xyz, next, t), 1.0) * toView;
    vec2 across = t < 0.5 ? Across(next - TEXCOORD3.xyz, toView) : Across(TEXCOORD7.xyz, toView);
    at.xy += across * POSITION0.x * TEXCOORD4.x * TEXCOORD4.w * TEXCOORD4.z;
    gl_Position = at * PROJECTION;
    v_colour = COLOR3.zyxw / 255.0;
    v_uv = TEXCOORD0 + TEXCOORD5;
}
}

vertexshader RibbonVS
{
in vec3 POSITION0;
in vec2 TEXCOORD0;
out vec4 v_colour;
out vec2 v_uv;
vec2 Across(vec3 direction, mat4 toView)
{
    vec2 along = (vec4(direction, 0.0) * toView).xy;
    return dot(along, along) > 1e-12 ? normalize(vec2(-along.y, along.x)) : vec2(1.0, 0.0);
}
void main()
{
    mat4 toView = WORLD * VIEW;
    vec3 next = mix(PPOS.xyz, PPOS2.xyz, PSIZE.z);
    float t = POSITION0.y + 0.5;
    vec4 at = vec4(mix(PPOS.xyz, next, t), 1.0) * toView;
    vec2 across = t < 0.5 ? Across(next - PPOS.xyz, toView) : Across(PVEC2.xyz, toView);
    at.xy += across * POSITION0.x * PSIZE.x * PSIZE.w * PSIZE.z;
    gl_Position = at * PROJECTION;
    v_colour = vec4(PCOLOR.zyxw) / 255.0;
    v_uv = TEXCOORD0 + PUV;
}
}

pixelshader RibbonPS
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
        VertexShader = RibbonVS;
        PixelShader = RibbonPS;
    }
}

technique Instanced
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = RibbonInstancedVS;
        PixelShader = RibbonPS;
    }
}
