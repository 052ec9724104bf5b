// The cascaded shadow lookup of the deferred pass, a full-screen quad into "SHADOWMAP": each texel's point is
// rebuilt from "GDEPTH" (clip z / w in red) through the inverse projection and view (relative to CAMPOS), taken
// into a cascade by its CSMMATRIX (light clip space biased into the cascade's rectangle of "CSM"), and compared with the depth the light saw there, giving way by the sun's small distance
// along the light: red 0 in shadow, 1 lit (also where no cascade holds the point or nothing was drawn). The map
// is the shadow mask the debug view and the soft-shadow blur read; the sun ("DeferredDirectionalLight") darkens
// its own light by the same lookup. The cascade is the sun's choice, so the soft and the hard shadow agree where
// cascades overlap: the first whose far split (SHADOWFAR) lies beyond the point's distance from the camera, and a
// later one when the point falls outside that cascade's rectangle (SHADOWVIEWPORT).
bool AllowInstancing = false;
float4x4 CSMMATRIX[4] : CSMMATRIX;
float4 SHADOWVIEWPORT[4] : SHADOWVIEWPORT;
float4 SHADOWSAMPLERSIZE : SHADOWSAMPLERSIZE;
float4 SHADOWFAR : SHADOWFAR;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
float3 CAMPOS : CAMPOS;
float2 QUADOFFSET : QUADOFFSET;
texture DepthMap : GDEPTH;
texture CascadeMap : CSM;
sampler2D DepthSampler = sampler_state { Texture = <DepthMap>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };
sampler2D CascadeSampler = sampler_state { Texture = <CascadeMap>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };

vertexshader QuadVS
{
in vec3 POSITION0;
in vec2 TEXCOORD0;
out vec2 v_uv;
out vec2 v_ndc;
void main()
{
    gl_Position = vec4(POSITION0, 1.0);
    v_uv = TEXCOORD0 + QUADOFFSET;
    v_ndc = POSITION0.xy;
}
}

pixelshader ShadowPS
{
in vec2 v_uv;
in vec2 v_ndc;
out vec4 colour;
void main()
{
    float depth = texture(DepthSampler, v_uv).r;
    float lit = 1.0;
    if (depth > 0.0 && depth < 1.0)  // the z pre-pass clears to 0
    {
        vec4 view = vec4(v_ndc, depth, 1.0) * inverse(PROJECTION);
        view /= view.w;
        vec4 world = vec4((view * inverse(VIEW)).xyz + CAMPOS, 1.0);
        float distance = length(view.xyz);
        for (int i = 0; i < 2; ++i)
        {
            if (distance > SHADOWFAR[i])
                continue;
            vec4 light = world * CSMMATRIX[i];
            vec4 rect = SHADOWVIEWPORT[i];
            if (abs(light.x - rect.x) <= rect.z && abs(light.y - rect.y) <= rect.w && light.z >= 0.0 && light.z <= 1.0)
            {
                float seen = texture(CascadeSampler, light.xy).r;
                lit = light.z - 0.15 * length(CSMMATRIX[i][2].xyz) > seen ? 0.0 : 1.0;
                break;
            }
        }
    }
    colour = vec4(lit, lit, lit, 1.0);
}
}

technique Default
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = QuadVS;
        PixelShader = ShadowPS;
    }
}
