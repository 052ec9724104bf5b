// A weapon's swing trail: a strip whose vertices name a point of the blade and a place along the trail.
// POSITION (three floats) is the blade point in the bone's space; TEXCOORD0.x (0 to 1) runs from the live sample
// to the oldest, TEXCOORD0.y across the blade. TRAILTRANSFORMS holds 20 samples of the bone, two float4 each: a
// rotation quaternion (x, y, z, w) and the world position with the sample's game time in seconds in w; the
// vertex is the blade point turned by its sample's rotation and moved to its position, so WORLD is not applied.
// The renderer's WORLD matrices and VIEW work relative to the camera, so the placed point, a world position, is
// taken back by CAMPOS before it is viewed.
// The "Trail_Speed_ADD" texture is added over the scene, fading over the trail's age (CURRENTTIME minus the
// sample's time, out by 0.6 s) and scaled by OPACITY (0: unseen). Drawn in the forward-alpha step only, behind
// what stands in front of it.
string RenderStepSelect = "ForwardAlpha";
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
float3 CAMPOS : CAMPOS;
float4 TrailSamples[40] : TRAILTRANSFORMS;
float CURRENTTIME : CURRENTTIME;
float OPACITY : OPACITY;
bool AllowInstancing = false;
texture TrailMap : DIFFUSE;
sampler2D TrailSampler = sampler_state { Texture = <TrailMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };

vertexshader WeaponTrailVS
{
in vec3 POSITION0;
in vec2 TEXCOORD0;
out vec2 v_uv;
out float v_fade;
// q v conj(q) for a unit quaternion q.
vec3 Turn(vec4 q, vec3 v)
{
    return v + 2.0 * cross(q.xyz, cross(q.xyz, v) + q.w * v);
}
void main()
{
    int index = int(clamp(TEXCOORD0.x, 0.0, 1.0) * 19.0 + 0.5);
    vec4 rotation = TrailSamples[2 * index];
    vec4 placed = TrailSamples[2 * index + 1];
    vec3 relative = placed.xyz + Turn(rotation, POSITION0) - CAMPOS;
    gl_Position = vec4(relative, 1.0) * VIEW * PROJECTION;
    v_uv = TEXCOORD0;
    v_fade = clamp(1.0 - (CURRENTTIME - placed.w) / 0.6, 0.0, 1.0);
}
}

pixelshader WeaponTrailPS
{
in vec2 v_uv;
in float v_fade;
out vec4 colour;
void main()
{
    vec4 texel = texture(TrailSampler, v_uv);
    float strength = texel.a * v_fade * clamp(OPACITY, 0.0, 1.0);
    colour = vec4(texel.rgb * strength, strength);
}
}

technique Default
{
    pass P0
    {
        ZEnable = true;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        VertexShader = WeaponTrailVS;
        PixelShader = WeaponTrailPS;
    }
}
