/*
 * Encodes pictures and optional sound into one Ogg file held in memory. Each encoder puts its
 * first header page into one list, its other header pages into a second and its timed data pages
 * into a third. The lists are shared by both streams, so the first pages of both come before any
 * other page, as Ogg asks of multiplexed streams. The data pages are sorted by time only after
 * both encoders are done, then everything is joined.
 */
#include "VideoWriter.h"

#include "VorbisEncoding.h"

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace DataBuilder
{
namespace
{
constexpr int THEORA_SERIAL = 1;
constexpr int VORBIS_SERIAL = 2;

// A finished data page waiting to be merged. It owns its bytes, since an ogg_page only points into
// memory that libogg uses again for later pages.
struct TimedPage
{
    double time = 0.0;
    int order = 0;  // the stream, to keep equal times in a fixed order
    std::vector<std::uint8_t> bytes;
};

// Adds a page as it stands in the file: the header, then the body straight after it.
void Append(std::vector<std::uint8_t>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// Moves the stream's ready pages (all of them when flushing) into pages, timed by the time of their granule.
template <typename TimeOf>
void TakePages(ogg_stream_state& stream, bool flush, int order, TimeOf timeOf, std::vector<TimedPage>& pages)
{
    ogg_page page;
    // Pageout gives a page only once enough data has gathered, which keeps the paging overhead
    // low. Flush also gives out a part-filled page, so it is used at the end of a stream.
    while ((flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) > 0)
    {
        TimedPage timed;
        const ogg_int64_t granule = ogg_page_granulepos(&page);
        // A granule of -1 means that no packet ends on this page. Such a page has no time of its
        // own and takes that of the page before it in the list, or 0 when the list is empty.
        timed.time = granule >= 0 ? timeOf(granule) : (pages.empty() ? 0.0 : pages.back().time);
        timed.order = order;
        Append(timed.bytes, page);
        pages.push_back(std::move(timed));
    }
}

// Runs the Theora encoder over the pictures in index order. On false the lists may already hold
// some pages, and the caller drops them.
bool EncodeTheora(const VideoSource& source, std::vector<std::uint8_t>& headers, std::vector<std::uint8_t>& laterHeaders,
                  std::vector<TimedPage>& pages)
{
    th_info info;
    th_info_init(&info);
    info.frame_width = source.width;
    info.frame_height = source.height;
    info.pic_width = source.width;
    info.pic_height = source.height;
    info.pic_x = 0;
    info.pic_y = 0;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = TH_PF_420;
    info.fps_numerator = static_cast<ogg_uint32_t>(source.fps);
    info.fps_denominator = 1;
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    // With a target bitrate of 0 the encoder works to the quality value, whose scale runs from 0
    // to 63.
    info.target_bitrate = 0;
    info.quality = 48;
    th_enc_ctx* encoder = th_encode_alloc(&info);
    // The encoder keeps its own copy of the settings, so the info can be cleared whether or not
    // the allocation worked.
    th_info_clear(&info);
    if (encoder == nullptr)
    {
        std::fprintf(stderr, "Video writer: the Theora encoder refuses %u x %u at %d fps\n", source.width,
                     source.height, source.fps);
        return false;
    }
    ogg_stream_state stream;
    ogg_stream_init(&stream, THEORA_SERIAL);
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    bool first = true;
    while (th_encode_flushheader(encoder, &comment, &packet) > 0)
    {
        ogg_stream_packetin(&stream, &packet);
        // The first header packet is flushed at once to get a page to itself. The remaining header
        // packets gather in the stream and are flushed after the loop, so that picture data starts
        // on a fresh page.
        if (first)
        {
            ogg_page page;
            while (ogg_stream_flush(&stream, &page) > 0)
                Append(headers, page);
            first = false;
        }
    }
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) > 0)
        Append(laterHeaders, page);
    th_comment_clear(&comment);

    VideoFrame frame;
    frame.width = source.width;
    frame.height = source.height;
    // Reads the encoder's state to turn a granule into seconds, so it may be called only until
    // th_encode_free.
    const auto timeOf = [encoder](ogg_int64_t granule) { return th_granule_time(encoder, granule); };
    bool ok = true;
    for (std::uint32_t index = 0; index < source.frames && ok; ++index)
    {
        // Sized and zeroed anew for each picture, so nothing of the last one shows through. A 320
        // x 240 picture has 76800 bytes of Y and 19200 each of Cb and Cr.
        frame.y.assign(static_cast<std::size_t>(source.width) * source.height, 0);
        frame.cb.assign(frame.y.size() / 4, 0);
        frame.cr.assign(frame.y.size() / 4, 0);
        if (source.draw)
            source.draw(index, frame);
        th_ycbcr_buffer buffer;
        const std::uint8_t* planes[3] = {frame.y.data(), frame.cb.data(), frame.cr.data()};
        for (int p = 0; p < 3; ++p)
        {
            buffer[p].width = static_cast<int>(p == 0 ? source.width : source.width / 2);
            buffer[p].height = static_cast<int>(p == 0 ? source.height : source.height / 2);
            buffer[p].stride = buffer[p].width;
            // The library's plane type has no const pointer, though the encoder only reads the
            // picture.
            buffer[p].data = const_cast<unsigned char*>(planes[p]);
        }
        if (th_encode_ycbcr_in(encoder, buffer) != 0)
        {
            std::fprintf(stderr, "Video writer: the Theora encoder refuses picture %u\n", index);
            ok = false;
            break;
        }
        // Tells the encoder that no picture follows, so that it marks the final packet as the end
        // of the stream. With 50 pictures this is 1 at index 49.
        const int last = index + 1 == source.frames ? 1 : 0;
        while (th_encode_packetout(encoder, last, &packet) > 0)
            ogg_stream_packetin(&stream, &packet);
        TakePages(stream, last != 0, 0, timeOf, pages);
    }
    ogg_stream_clear(&stream);
    th_encode_free(encoder);
    return ok;
}

// Encodes the sound as variable bitrate Vorbis, with the same split of header and data pages as
// the pictures.
bool EncodeVorbisTrack(const VideoSource& source, std::vector<std::uint8_t>& headers,
                       std::vector<std::uint8_t>& laterHeaders, std::vector<TimedPage>& pages)
{
    vorbis_info info;
    vorbis_info_init(&info);
    // The channel test comes first and also keeps the division into frames below from dividing by
    // zero.
    if (source.channels < 1 || vorbis_encode_init_vbr(&info, source.channels, source.rate, 0.3f) != 0)
    {
        std::fprintf(stderr, "Video writer: the Vorbis encoder refuses %d channels at %ld Hz\n", source.channels,
                     source.rate);
        vorbis_info_clear(&info);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, VORBIS_SERIAL);
    ogg_packet identification, commentPacket, codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &identification, &commentPacket, &codebooks);
    ogg_page page;
    // The identification header stands alone on the stream's first page. The comment and codebook
    // headers follow on pages of their own, and the flush after them makes the sound data begin on
    // a new page, as the Vorbis mapping requires.
    ogg_stream_packetin(&stream, &identification);
    while (ogg_stream_flush(&stream, &page) > 0)
        Append(headers, page);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &codebooks);
    while (ogg_stream_flush(&stream, &page) > 0)
        Append(laterHeaders, page);

    const auto timeOf = [&dsp](ogg_int64_t granule) { return vorbis_granule_time(&dsp, granule); };
    const std::size_t channels = static_cast<std::size_t>(source.channels);
    // A frame is one sample of each channel. The division drops an incomplete frame at the end:
    // 2001 samples in 2 channels make 1000 frames.
    const std::size_t frames = source.samples.size() / channels;
    constexpr std::size_t CHUNK = 1024;
    // Runs one round past the samples, because the count of 0 ends the stream and flushes its last
    // pages. 2500 frames go in as 1024, 1024, 452 and 0.
    for (std::size_t start = 0;; start += CHUNK)
    {
        const std::size_t count = start < frames ? std::min(CHUNK, frames - start) : 0;
        EncodeVorbisChunk(dsp, block, source.samples, source.channels, start, count,
            [&stream](ogg_packet& packet) { ogg_stream_packetin(&stream, &packet); });
        TakePages(stream, count == 0, 1, timeOf, pages);
        if (count == 0)
            break;
    }
    // The block and the analysis state rest on the info, so the info is cleared last.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return true;
}
}

std::vector<std::uint8_t> EncodeVideo(const VideoSource& source)
{
    // Theora codes frames in blocks of 16 x 16, hence the multiples of 16. They also make the
    // halved colour planes come out even.
    if (source.width == 0 || source.height == 0 || source.width % 16 != 0 || source.height % 16 != 0 ||
        source.fps < 1 || source.frames == 0)
    {
        std::fprintf(stderr, "Video writer: bad video %u x %u, %d fps, %u pictures\n", source.width, source.height,
                     source.fps, source.frames);
        return {};
    }
    std::vector<std::uint8_t> headers;
    std::vector<std::uint8_t> laterHeaders;
    std::vector<TimedPage> pages;
    if (!EncodeTheora(source, headers, laterHeaders, pages))
        return {};
    if (!source.samples.empty() && !EncodeVorbisTrack(source, headers, laterHeaders, pages))
        return {};
    // At equal times a picture page goes before a sound page. The stable sort keeps pages of one
    // stream with equal times in the order they were made, which their page sequence numbers need.
    std::stable_sort(pages.begin(), pages.end(), [](const TimedPage& a, const TimedPage& b) {
        return a.time != b.time ? a.time < b.time : a.order < b.order;
    });
    std::vector<std::uint8_t> out = std::move(headers);
    out.insert(out.end(), laterHeaders.begin(), laterHeaders.end());
    for (const TimedPage& page : pages)
        out.insert(out.end(), page.bytes.begin(), page.bytes.end());
    return out;
}
}
