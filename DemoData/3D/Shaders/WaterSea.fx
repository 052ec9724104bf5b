// The sea: POSITION and NORMAL (three floats each) and TEXCOORD0 (two floats, the world x and y) per vertex, one
// quad at the water height. Its colour is the water material's WATER_AMBIENT over a deep blue; with
// _USE_WATER_REFLECTION=1 the sky colour is added by a Fresnel term (WATER_FRESNELPOW) scaled by WATER_REFLECTION,
// standing in for the reflected scene until the forward-alpha pass draws it.
// "Instanced" takes WORLD per instance: its four rows arrive as TEXCOORD3 to TEXCOORD6 of the instance stream.
float4x4 WORLD : WORLD < bool InstanceData = true; >;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
float3 CAMPOS : CAMPOS;
float3 SKYCOLOR : SKYCOLOR;
float4 WATER_AMBIENT : WATER_AMBIENT;
float WATER_REFLECTION : WATER_REFLECTION;
float WATER_FRESNELPOW : WATER_FRESNELPOW;

vertexshader WaterSeaVS
{
in vec3 POSITION0;
in vec3 NORMAL0;
in vec2 TEXCOORD0;
out vec3 v_world;
void main()
{
    vec4 world = vec4(POSITION0, 1.0) * WORLD;
    gl_Position = world * VIEW * PROJECTION;
    v_world = world.xyz;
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
out vec3 v_world;
void main()
{
    vec4 world = vec4(POSITION0, 1.0) * mat4(TEXCOORD3, TEXCOORD4, TEXCOORD5, TEXCOORD6);
    gl_Position = world * VIEW * PROJECTION;
    v_world = world.xyz;
}
}

pixelshader WaterSeaPS
{
in vec3 v_world;
out vec4 colour;
#ifndef _USE_WATER_REFLECTION
#define _USE_WATER_REFLECTION 0
#endif
void main()
{
    vec3 water = vec3(0.05, 0.2, 0.35) + 0.5 * WATER_AMBIENT.rgb;
#if _USE_WATER_REFLECTION
    float facing = abs(normalize(CAMPOS - v_world).z);
    float fresnel = pow(1.0 - facing, max(WATER_FRESNELPOW, 1.0));
    water += SKYCOLOR * WATER_REFLECTION * fresnel;
#endif
    colour = vec4(water, 1.0);
}
}

technique Default
{
    pass P0
    {
        ZEnable = true;
        CullMode = None;
        AlphaBlendEnable = false;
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
        AlphaBlendEnable = false;
        VertexShader = WaterSeaInstancedVS;
        PixelShader = WaterSeaPS;
    }
}
