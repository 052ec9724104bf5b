// The ground tiles: POSITION (three floats, relative to the tile's Link) and NORMAL (the normal's x and y as two
// half floats; its z is positive and follows from them) per vertex. Eight layer textures LAYER0 to LAYER7, each
// repeated TILESIZE times per 32-unit tile, are mixed in order by the two blend maps spread over the map
// (MAPWIDTH x MAPHEIGHT, centred on the origin): layer 0 is the base, then layers 1, 2, 3 by BLENDMAP0's green,
// blue and alpha, then layers 4 to 7 by BLENDMAP1's red, green, blue and alpha (in memory: bytes 1, 0, 3 and 2, 1,
// 0, 3). Lit like the level meshes; in the deferred pass's "Deferred" step the _DEFERRED_OUTPUT variant writes the
// mixed colour and the normal into the G-buffer. The "ZPrePass" step draws the tiles' depth through its own
// effect. In the "ForwardAlpha" step, where only a ground whose flow is on draws (its step bit 2), the
// _FLOW_OUTPUT variant draws the same mix again with the running water over it: the WATERFLOW texture, FLOWSIZE
// world tiles a repeat times FLOWUVCOEFF, scrolled along y by FLOWSPEED a second, tinted by FLOWCOLOR and laid on
// with FLOWOPACITY times its alpha.
bool AllowInstancing = false;
string RenderStepShader = "Deferred=StencilPaint _DEFERRED_OUTPUT=1|ForwardAlpha=StencilPaint _FLOW_OUTPUT=1";
// The steps of the level's volumes and decals draw only those: the tiles stay out of them (drawn there with the
// plain technique they would lay their forward-lit colour into the light, decal, depth and final targets).
string RenderStepDiscard = "Decals|LightPrePass|FinalZ|VolumetricFog|Weather|Occlusion|Outline|EyefishSky";
float4x4 WORLD : WORLD < bool InstanceData = true; >;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
float3 CAMPOS : CAMPOS;
float TILESIZE : TILESIZE;
float MAPWIDTH : MAPWIDTH;
float MAPHEIGHT : MAPHEIGHT;
float FLOWSIZE : FLOWSIZE;
float FLOWUVCOEFF : FLOWUVCOEFF;
float FLOWSPEED : FLOWSPEED;
float FLOWOPACITY : FLOWOPACITY;
float3 FLOWCOLOR : FLOWCOLOR;
float TIME : TIME;
texture Layer0 : LAYER0;
texture Layer1 : LAYER1;
texture Layer2 : LAYER2;
texture Layer3 : LAYER3;
texture Layer4 : LAYER4;
texture Layer5 : LAYER5;
texture Layer6 : LAYER6;
texture Layer7 : LAYER7;
texture Blend0 : BLENDMAP0;
texture Blend1 : BLENDMAP1;
texture Flow : WATERFLOW;
sampler2D Layer0Sampler = sampler_state { Texture = <Layer0>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
sampler2D Layer1Sampler = sampler_state { Texture = <Layer1>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
sampler2D Layer2Sampler = sampler_state { Texture = <Layer2>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
sampler2D Layer3Sampler = sampler_state { Texture = <Layer3>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
sampler2D Layer4Sampler = sampler_state { Texture = <Layer4>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
sampler2D Layer5Sampler = sampler_state { Texture = <Layer5>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
sampler2D Layer6Sampler = sampler_state { Texture = <Layer6>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
sampler2D Layer7Sampler = sampler_state { Texture = <Layer7>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
sampler2D Blend0Sampler = sampler_state { Texture = <Blend0>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D Blend1Sampler = sampler_state { Texture = <Blend1>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D FlowSampler = sampler_state { Texture = <Flow>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };

vertexshader StencilPaintVS
{
in vec3 POSITION0;
in vec2 NORMAL0;
out vec3 v_normal;
out vec2 v_world;
void main()
{
    vec4 world = vec4(POSITION0, 1.0) * WORLD;
    gl_Position = world * VIEW * PROJECTION;
    v_normal = vec3(NORMAL0, sqrt(max(1.0 - dot(NORMAL0, NORMAL0), 0.0)));
    // WORLD places the tile relative to the camera: the map position adds the camera's.
    v_world = world.xy + CAMPOS.xy;
}
}

pixelshader StencilPaintPS
{
in vec3 v_normal;
in vec2 v_world;
layout(location = 0) out vec4 colour;
#ifdef _DEFERRED_OUTPUT
layout(location = 1) out vec4 normalOut;
#endif
void main()
{
    vec2 uv = v_world * TILESIZE / 32.0;
    vec2 size = max(vec2(MAPWIDTH, MAPHEIGHT), vec2(1.0));
    vec2 map = (v_world + 0.5 * size) / size;
    vec4 w0 = texture(Blend0Sampler, map);
    vec4 w1 = texture(Blend1Sampler, map);
    vec3 c = texture(Layer0Sampler, uv).rgb;
    c = mix(c, texture(Layer1Sampler, uv).rgb, w0.g);
    c = mix(c, texture(Layer2Sampler, uv).rgb, w0.b);
    c = mix(c, texture(Layer3Sampler, uv).rgb, w0.a);
    c = mix(c, texture(Layer4Sampler, uv).rgb, w1.r);
    c = mix(c, texture(Layer5Sampler, uv).rgb, w1.g);
    c = mix(c, texture(Layer6Sampler, uv).rgb, w1.b);
    c = mix(c, texture(Layer7Sampler, uv).rgb, w1.a);
#ifdef _FLOW_OUTPUT
    vec2 flowUv = v_world * FLOWUVCOEFF / (32.0 * max(FLOWSIZE, 0.001)) + vec2(0.0, TIME * FLOWSPEED);
    vec4 flow = texture(FlowSampler, flowUv);
    c = mix(c, flow.rgb * FLOWCOLOR, clamp(FLOWOPACITY * flow.a, 0.0, 1.0));
#endif
    vec3 n = normalize(v_normal);
#ifdef _DEFERRED_OUTPUT
    colour = vec4(c, 1.0);
    normalOut = vec4(n * 0.5 + 0.5, 1.0);
#else
    vec3 light = normalize(vec3(0.4, 0.3, 1.0));
    colour = vec4(c * (0.25 + 0.75 * max(dot(n, light), 0.0)), 1.0);
#endif
}
}

technique Default
{
    pass P0
    {
        ZEnable = true;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = StencilPaintVS;
        PixelShader = StencilPaintPS;
    }
}
