// Particles turned in 3D: the unit quad's corner, turned by the sprite's angle in its own plane, is laid out by the
// particle's orientation rows, x along "ORIENTATION_X" and y along "ORIENTATION_Y" (a particle at rest lies in
// its Link's xy plane), in the Link's space and not by VIEW. "Instanced" takes per point, in this order: "PPOS"
// (TEXCOORD3), "PSIZE" (TEXCOORD4), "PCOLOR" (COLOR3), "PUV" (TEXCOORD5), "ORIENTATION_X" to "ORIENTATION_Z"
// (three floats each, TEXCOORD6 to TEXCOORD8) and "WORLD" (TEXCOORD9 to TEXCOORD12). "Default" draws one particle
// from the same values as parameters. Blended and kept out of the depth and opaque steps, as Particle is.
string RenderStepDiscard = "ZPrePass|Deferred|Decals|LightPrePass|ShadowDepth|FinalZ|Occlusion|Outline|VolumetricFog|EyefishSky|Weather|MiniMap";
float4 PPOS : PPOS < bool InstanceData = true; >;
half4 PSIZE : PSIZE < bool InstanceData = true; bool Float16 = true; >;
int4 PCOLOR : PCOLOR < bool InstanceData = true; bool UByte = true; >;
half2 PUV : PUV < bool InstanceData = true; bool Float16 = true; >;
float3 ORIENTATION_X : ORIENTATION_X < bool InstanceData = true; >;
float3 ORIENTATION_Y : ORIENTATION_Y < bool InstanceData = true; >;
float3 ORIENTATION_Z : ORIENTATION_Z < bool InstanceData = true; >;
float4x4 WORLD : WORLD < bool InstanceData = true; >;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
texture DiffuseMap : DIFFUSE;
sampler2D DiffuseSampler = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };

vertexshader OrientedInstancedVS
{
in vec3 POSITION0;
in vec2 TEXCOORD0;
in vec4 TEXCOORD3;
in vec4 TEXCOORD4;
in vec4 COLOR3;
in vec2 TEXCOORD5;
in vec3 TEXCOORD6;
in vec3 TEXCOORD7;
in vec3 TEXCOORD8;
in vec4 TEXCOORD9;
in vec4 TEXCOORD10;
in vec4 TEXCOORD11;
in vec4 TEXCOORD12;
out vec4 v_colour;
out vec2 v_uv;
void main()
{
    mat4 world = mat4(TEXCOORD9, TEXCOORD10, TEXCOORD11, TEXCOORD12);
    vec2 corner = POSITION0.xy * TEXCOORD4.xy * TEXCOORD4.w;
    float c = cos(TEXCOORD3.w);
    float s = sin(TEXCOORD3.w);
    corner = vec2(corner.x * c - corner.y * s, corner.x * s + corner.y * c);
    vec3 at = TEXCOORD3.xyz + corner.x * TEXCOORD6 + corner.y * TEXCOORD7 + POSITION0.z * TEXCOORD8;
    gl_Position = vec4(at, 1.0) * world * VIEW * PROJECTION;
    v_colour = COLOR3.zyxw / 255.0;
    v_uv = TEXCOORD0 + TEXCOORD5;
}
}

vertexshader OrientedVS
{
in vec3 POSITION0;
in vec2 TEXCOORD0;
out vec4 v_colour;
out vec2 v_uv;
void main()
{
    vec2 corner = POSITION0.xy * PSIZE.xy * PSIZE.w;
    float c = cos(PPOS.w);
    float s = sin(PPOS.w);
    corner = vec2(corner.x * c - corner.y * s, corner.x * s + corner.y * c);
    vec3 at = PPOS.xyz + corner.x * ORIENTATION_X + corner.y * ORIENTATION_Y + POSITION0.z * ORIENTATION_Z;
    gl_Position = vec4(at, 1.0) * WORLD * VIEW * PROJECTION;
    v_colour = vec4(PCOLOR.zyxw) / 255.0;
    v_uv = TEXCOORD0 + PUV;
}
}

pixelshader OrientedPS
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
        VertexShader = OrientedVS;
        PixelShader = OrientedPS;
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
        VertexShader = OrientedInstancedVS;
        PixelShader = OrientedPS;
    }
}
