// The sea: POSITION and NORMAL (three floats each) and TEXCOORD0 (two floats, the world x and y) per vertex, one
// quad at the water height, drawn in the forward-alpha step over the lit scene (the scene's own depth keeps it
// behind the shore). Positions arrive relative to the camera, so the eye is at the origin of that space.
//   water    = a deep blue + 0.5 WATER_AMBIENT;
//   mirrored = SKYCOLOR, the sky seen in the water; with _USE_WATER_REFLECTION=1, where the view ray bounced off
//              the surface meets the scene (marched against "GDEPTH", clip z / w, 0 where nothing was drawn), the
//              "REFLECTED" texel there instead: the forward-alpha pass's blurred half-size copy of the scene;
//   colour   = mix(water, mirrored, WATER_REFLECTION (1 - facing^WATER_FRESNELPOW)), facing the cosine between
//              the eye ray and the up axis: the mirror fades out only where the view looks almost straight down;
//   alpha    = WATER_MAXALPHA, growing to 1 over WATER_ALPHADIST of water the view ray crosses down to the bed
//              ("GDEPTH"), so the shallows show their bed.
// "Instanced" takes WORLD per instance: its four rows arrive as TEXCOORD3 to TEXCOORD6 of the instance stream.
string RenderStepSelect = "ForwardAlpha";
float4x4 WORLD : WORLD < bool InstanceData = true; >;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
float3 SKYCOLOR : SKYCOLOR;
float4 WATER_AMBIENT : WATER_AMBIENT;
float WATER_REFLECTION : WATER_REFLECTION;
float WATER_FRESNELPOW : WATER_FRESNELPOW;
float WATER_MAXALPHA : WATER_MAXALPHA;
float WATER_ALPHADIST : WATER_ALPHADIST;
texture DepthMap : GDEPTH;
texture ReflectedMap : REFLECTED;
sampler2D DepthSampler = sampler_state { Texture = <DepthMap>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };
sampler2D ReflectedSampler = sampler_state { Texture = <ReflectedMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };

vertexshader WaterSeaVS
{
in vec3 POSITION0;
in vec3 NORMAL0;
in vec2 TEXCOORD0;
out vec3 v_relative;
void main()
{
    vec4 relative = vec4(POSITION0, 1.0) * WORLD;
    gl_Position = relative * VIEW * PROJECTION;
    v_relative = relative.xyz;
}
}

vertexshader WaterSeaInstancedVS
{
in vec3 POSITION0;
in vec3 NORMAL0;
in vec2 TEXCOORD0;
in vec4 TEXCOORD3;
in vec4 TEXCOORD4;
in vec4 TEXCOORD5;
in vec4 TEXCOORD6;
out vec3 v_relative;
void main()
{
    vec4 relative = vec4(POSITION0, 1.0) * mat4(TEXCOORD3, TEXCOORD4, TEXCOORD5, TEXCOORD6);
    gl_Position = relative * VIEW * PROJECTION;
    v_relative = relative.xyz;
}
}

pixelshader WaterSeaPS
{
in vec3 v_relative;
out vec4 colour;
#ifndef _USE_WATER_REFLECTION
#define _USE_WATER_REFLECTION 0
#endif
// The screen point of a camera-relative position: xy the texture coordinates, z the clip depth; w <= 0 behind the
// eye.
vec4 ScreenPoint(vec3 relative)
{
    vec4 clip = vec4(relative, 1.0) * VIEW * PROJECTION;
    if (clip.w <= 0.0)
        return vec4(0.0, 0.0, 0.0, -1.0);
    vec3 ndc = clip.xyz / clip.w;
    return vec4(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5, ndc.z, 1.0);
}
// The distance from the eye to the scene point drawn at the texture coordinates with that clip depth.
float SceneDistance(vec2 uv, float depth)
{
    vec4 view = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0) * inverse(PROJECTION);
    return length(view.xyz / view.w);
}
void main()
{
    vec3 ray = normalize(v_relative);
    float facing = clamp(-ray.z, 0.0, 1.0);
    float surface = length(v_relative);
    vec3 water = vec3(0.05, 0.2, 0.35) + 0.5 * WATER_AMBIENT.rgb;
    vec3 mirrored = SKYCOLOR;
#if _USE_WATER_REFLECTION
    // The bounced ray is marched in growing steps; the first sample that lies behind the scene's surface, by
    // less than the stride's own length, is the point the water mirrors.
    vec3 bounced = vec3(ray.xy, -ray.z);
    float along = 0.25;
    float stride = 0.25;
    for (int i = 0; i < 48; ++i)
    {
        vec4 point = ScreenPoint(v_relative + bounced * along);
        if (point.w <= 0.0 || point.x < 0.0 || point.x > 1.0 || point.y < 0.0 || point.y > 1.0)
            break;
        float depth = texture(DepthSampler, point.xy).r;
        if (depth > 0.0)
        {
            float behind = length(v_relative + bounced * along) - SceneDistance(point.xy, depth);
            if (behind > 0.0 && behind < stride + 0.5)
            {
                mirrored = texture(ReflectedSampler, point.xy).rgb;
                break;
            }
        }
        along += stride;
        stride *= 1.12;
    }
#endif
    float weight = clamp(WATER_REFLECTION, 0.0, 1.0) * (1.0 - pow(facing, max(WATER_FRESNELPOW, 1.0)));
    vec4 screen = ScreenPoint(v_relative);
    float bed = texture(DepthSampler, screen.xy).r;
    float crossed = bed > 0.0 ? max(SceneDistance(screen.xy, bed) - surface, 0.0) : 1.0e6;
    float alpha = clamp(WATER_MAXALPHA + crossed / max(WATER_ALPHADIST, 0.001), 0.0, 1.0);
    colour = vec4(mix(water, mirrored, weight), alpha);
}
}

technique Default
{
    pass P0
    {
        ZEnable = true;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = WaterSeaVS;
        PixelShader = WaterSeaPS;
    }
}

technique Instanced
{
    pass P0
    {
        ZEnable = true;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = WaterSeaInstancedVS;
        PixelShader = WaterSeaPS;
    }
}
