// The sun of the deferred pass, a full-screen quad into "LIGHTACCU": where the "GNORMAL" texel is covered (alpha
// above 0) the light is SUNCOLOR.rgb * max(dot(n, -l), 0), n the texel's normal (rgb * 2 - 1, normalised) and l
// the normalised LIGHTDIRECTION, the direction the sunlight travels; 0 where nothing was drawn or l is zero. The
// shadows are looked up apart, by "ShadowPrePassDeferred" into "SHADOWMAP", which the scene multiplies in.
float3 LIGHTDIRECTION : LIGHTDIRECTION;
float4 SUNCOLOR : SUNCOLOR;
float2 QUADOFFSET : QUADOFFSET;
texture NormalMap : GNORMAL;
sampler2D NormalSampler = sampler_state { Texture = <NormalMap>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };

vertexshader QuadVS
{
in vec3 POSITION0;
in vec2 TEXCOORD0;
out vec2 v_uv;
void main()
{
    gl_Position = vec4(POSITION0, 1.0);
    v_uv = TEXCOORD0 + QUADOFFSET;
}
}

pixelshader SunPS
{
in vec2 v_uv;
out vec4 colour;
void main()
{
    vec4 texel = texture(NormalSampler, v_uv);
    float length2 = dot(LIGHTDIRECTION, LIGHTDIRECTION);
    vec3 light = vec3(0.0);
    if (texel.a > 0.0 && length2 > 0.0)
    {
        vec3 n = normalize(texel.rgb * 2.0 - 1.0);
        light = SUNCOLOR.rgb * max(dot(n, -LIGHTDIRECTION * inversesqrt(length2)), 0.0);
    }
    colour = vec4(light, 1.0);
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
        PixelShader = SunPS;
    }
}
