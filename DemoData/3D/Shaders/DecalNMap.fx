// A ground decal: the shape the decal's family shares, a unit sphere placed, turned and scaled by the node, drawn
// in the deferred pass's "Decals" step over "GALBEDO" and "GNORMAL". The scene point under each pixel is rebuilt
// from "GDEPTH" and taken into the decal's own axes; inside the sphere it is projected along the decal's z onto
// its DIFFUSE texture (times MODULATE_COLOR), whose alpha blends the colour over the albedo and the NORMAL
// texture's normal, turned with the decal, over the scene's. PROJECTION_SCALE stretches the projection's depth.
// With ABOVE_LANDSCAPE_ONLY=1 only points facing up (ground, not walls) take the decal. The blend is premultiplied
// and weighted by the target's own alpha, which it keeps: the targets' marks of what the scene covered stay.
// SPECULAR is carried for the family; nothing reads it here.
// Only the sphere's far side draws, so a pixel takes the decal once.
string RenderStepSelect = "Decals";
bool AllowInstancing = false;
float4x4 WORLD : WORLD;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
float4 MODULATE_COLOR : MODULATE_COLOR;
float PROJECTION_SCALE : PROJECTION_SCALE;
texture DiffuseMap : DIFFUSE;
texture NormalMap : NORMAL;
texture DepthMap : GDEPTH;
sampler2D DiffuseSampler = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D NormalSampler = sampler_state { Texture = <NormalMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D DepthSampler = sampler_state { Texture = <DepthMap>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };

vertexshader DecalVS
{
in vec3 POSITION0;
out vec3 v_relative;
out vec3 v_centre;
out vec4 v_clip;
void main()
{
    vec4 relative = vec4(POSITION0, 1.0) * WORLD;
    v_relative = relative.xyz;
    v_centre = (vec4(0.0, 0.0, 0.0, 1.0) * WORLD).xyz;
    gl_Position = relative * VIEW * PROJECTION;
    v_clip = gl_Position;
}
}

pixelshader DecalPS
{
in vec3 v_relative;
in vec3 v_centre;
in vec4 v_clip;
layout(location = 0) out vec4 colour;
layout(location = 1) out vec4 normalOut;
void main()
{
    if (dot(v_relative - v_centre, v_relative) < 0.0)
        discard;
    vec2 ndc = v_clip.xy / v_clip.w;
    vec2 uv = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    float depth = texture(DepthSampler, uv).r;
    if (depth <= 0.0)
        discard;
    vec4 view = vec4(ndc, depth, 1.0) * inverse(PROJECTION);
    vec4 point = vec4(((view / view.w) * inverse(VIEW)).xyz, 1.0);
    vec3 local = (point * inverse(WORLD)).xyz;
    local.z /= max(PROJECTION_SCALE, 0.001);
    if (dot(local, local) > 1.0)
        discard;
    vec3 up = normalize((vec4(0.0, 0.0, 1.0, 0.0) * WORLD).xyz);
#ifdef ABOVE_LANDSCAPE_ONLY
    vec3 sceneNormal = normalize(cross(dFdx(point.xyz), dFdy(point.xyz)));
    if (abs(sceneNormal.z) < 0.7)
        discard;
#endif
    vec2 texel = vec2(local.x * 0.5 + 0.5, 0.5 - local.y * 0.5);
    vec4 diffuse = texture(DiffuseSampler, texel) * MODULATE_COLOR;
    vec3 bump = texture(NormalSampler, texel).rgb * 2.0 - 1.0;
    vec3 east = normalize((vec4(1.0, 0.0, 0.0, 0.0) * WORLD).xyz);
    vec3 north = normalize((vec4(0.0, 1.0, 0.0, 0.0) * WORLD).xyz);
    vec3 normal = normalize(east * bump.x + north * bump.y + up * bump.z);
    colour = vec4(diffuse.rgb * diffuse.a, diffuse.a);
    normalOut = vec4((normal * 0.5 + 0.5) * diffuse.a, diffuse.a);
}
}

technique Default
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = DestAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = DecalVS;
        PixelShader = DecalPS;
    }
}
