// The units' effect in its first form: the DIFFUSE texture lit as the level meshes are. "Skinned" moves each
// vertex by up to four palette entries of SKINBONEQUAT (BLENDINDICES picks them, BLENDWEIGHT weighs them): an
// entry is two float4, a rotation quaternion (x, y, z, w) and a translation, which take a model-space vertex of
// the bind pose to its animated place in the draw item's space; WORLD then places it as any mesh. Units are drawn
// one by one (each with its own palette), never instanced.
float4x4 WORLD : WORLD;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
float4 SkinBones[128] : SKINBONEQUAT;
bool AllowInstancing = false;
texture DiffuseMap : DIFFUSE;
sampler2D DiffuseSampler = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Wrap; AddressV = Wrap; };

vertexshader ArmyPainterVS
{
in vec3 POSITION0;
in vec3 NORMAL0;
in vec2 TEXCOORD0;
out vec3 v_normal;
out vec2 v_uv;
void main()
{
    gl_Position = vec4(POSITION0, 1.0) * WORLD * VIEW * PROJECTION;
    v_normal = (vec4(NORMAL0, 0.0) * WORLD).xyz;
    v_uv = TEXCOORD0;
}
}

vertexshader ArmyPainterSkinnedVS
{
in vec3 POSITION0;
in vec3 NORMAL0;
in vec2 TEXCOORD0;
in vec4 BLENDINDICES0;
in vec4 BLENDWEIGHT0;
out vec3 v_normal;
out vec2 v_uv;
// q v conj(q) for a unit quaternion q.
vec3 Turn(vec4 q, vec3 v)
{
    return v + 2.0 * cross(q.xyz, cross(q.xyz, v) + q.w * v);
}
void main()
{
    vec3 position = vec3(0.0);
    vec3 normal = vec3(0.0);
    for (int i = 0; i < 4; ++i)
    {
        int bone = int(BLENDINDICES0[i] + 0.5);
        float weight = BLENDWEIGHT0[i];
        vec4 rotation = SkinBones[2 * bone];
        vec4 translation = SkinBones[2 * bone + 1];
        position += weight * (Turn(rotation, POSITION0) + translation.xyz);
        normal += weight * Turn(rotation, NORMAL0);
    }
    gl_Position = vec4(position, 1.0) * WORLD * VIEW * PROJECTION;
    v_normal = (vec4(normal, 0.0) * WORLD).xyz;
    v_uv = TEXCOORD0;
}
}

pixelshader ArmyPainterPS
{
in vec3 v_normal;
in vec2 v_uv;
out vec4 colour;
void main()
{
    vec3 light = normalize(vec3(0.4, 0.3, 1.0));
    float lit = 0.25 + 0.75 * max(dot(normalize(v_normal), light), 0.0);
    vec4 diffuse = texture(DiffuseSampler, v_uv);
    colour = vec4(diffuse.rgb * lit, diffuse.a);
}
}

technique Default
{
    pass P0
    {
        ZEnable = true;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = ArmyPainterVS;
        PixelShader = ArmyPainterPS;
    }
}

technique Skinned
{
    pass P0
    {
        ZEnable = true;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = ArmyPainterSkinnedVS;
        PixelShader = ArmyPainterPS;
    }
}
