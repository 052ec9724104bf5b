// The intro video full screen: the "OGGVIDEO" texture holds Y' in red, Cb in green and Cr in blue (studio range:
// Y' 16..235, Cb and Cr 16..240 around 128), turned into colour by the BT.601 matrix. The weights are the media
// check's integer ones over 256 (298, 409, 100, 208, 516), so both give the same colour up to rounding. The quad's
// corners come in clip space already.
bool AllowInstancing = false;
texture VideoMap : OGGVIDEO;
sampler2D VideoSampler = sampler_state { Texture = <VideoMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };

vertexshader VideoVS
{
in vec3 POSITION0;
in vec2 TEXCOORD0;
out vec2 v_uv;
void main()
{
    gl_Position = vec4(POSITION0.xy, 0.0, 1.0);
    v_uv = TEXCOORD0;
}
}

pixelshader VideoPS
{
in vec2 v_uv;
out vec4 colour;
void main()
{
    vec3 ycbcr = texture(VideoSampler, v_uv).rgb * 255.0 - vec3(16.0, 128.0, 128.0);
    float y = 298.0 * ycbcr.x;
    vec3 rgb = vec3(y + 409.0 * ycbcr.z, y - 100.0 * ycbcr.y - 208.0 * ycbcr.z, y + 516.0 * ycbcr.y) / 256.0;
    colour = vec4(clamp(rgb / 255.0, 0.0, 1.0), 1.0);
}
}

technique Default
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = VideoVS;
        PixelShader = VideoPS;
    }
}
