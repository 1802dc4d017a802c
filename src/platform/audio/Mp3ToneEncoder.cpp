/*
 * Synthesizes a tone and runs it through FFmpeg's MP3 encoder, returning the packets joined in one
 * string with no container around them. The encoder is set up once, then one reusable frame is
 * filled, sent and followed by a sweep for finished packets, block after block. A null frame at
 * the end flushes what the encoder still holds back.
 */
#include "platform/audio/Mp3ToneEncoder.h"

#include "base/Error.h"

#include <cmath>
#include <numbers>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace nembit {

namespace {

[[noreturn]] void fail(const std::string& why) { throw Error("The tone could not be encoded as MP3: " + why + "."); }

// Owns the FFmpeg objects, so a throw from fail() midway through encode() still frees them; the
// free functions accept members that are still null.
struct Encoding {
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    ~Encoding() {
        avcodec_free_context(&codec);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    void collect(std::string& out) {
        while (avcodec_receive_packet(codec, packet) == 0) {
            out.append(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size));
            av_packet_unref(packet);
        }
    }
};

// A 220 Hz tone, 0.6 s on and 0.4 s off, so a waveform shows its bursts.
float sample(std::int64_t index, int rate) {
    const double t = double(index) / rate;
    if (std::fmod(t, 1.0) >= 0.6) return 0.0f;
    return static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 220.0 * t));
}

} // namespace

std::string Mp3ToneEncoder::encode(double seconds, int sampleRate, int bitRate) {
    const AVCodec* mp3 = avcodec_find_encoder(AV_CODEC_ID_MP3);
    if (!mp3) fail("no MP3 encoder");
    Encoding e;
    e.codec = avcodec_alloc_context3(mp3);
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (!e.codec || !e.frame || !e.packet) fail("out of memory");
    e.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    e.codec->sample_rate = sampleRate;
    e.codec->bit_rate = bitRate;
    e.codec->time_base = AVRational{1, sampleRate};
    av_channel_layout_default(&e.codec->ch_layout, 1);
    if (avcodec_open2(e.codec, mp3, nullptr) < 0) fail("the encoder did not start");

    e.frame->format = AV_SAMPLE_FMT_FLTP;
    e.frame->sample_rate = sampleRate;
    // frame_size is known only once the codec is open, and av_frame_get_buffer needs the format,
    // sample count and layout set first.
    e.frame->nb_samples = e.codec->frame_size;
    av_channel_layout_copy(&e.frame->ch_layout, &e.codec->ch_layout);
    if (av_frame_get_buffer(e.frame, 0) < 0) fail("out of memory");

    std::string out;
    const auto total = static_cast<std::int64_t>(seconds * sampleRate);
    for (std::int64_t at = 0; at < total; at += e.codec->frame_size) {
        // The encoder may still hold a reference to the buffer sent last, so it must not be
        // overwritten in place.
        if (av_frame_make_writable(e.frame) < 0) fail("out of memory");
        auto* samples = reinterpret_cast<float*>(e.frame->data[0]);
        // The last block is padded with silence: with 1600 samples and a frame_size of 576, the
        // block at 1152 gets 448 tone samples and 128 zeros.
        for (int i = 0; i < e.codec->frame_size; ++i) samples[i] = at + i < total ? sample(at + i, sampleRate) : 0.0f;
        e.frame->pts = at;
        if (avcodec_send_frame(e.codec, e.frame) < 0) fail("the encoder failed");
        e.collect(out);
    }
    avcodec_send_frame(e.codec, nullptr);
    e.collect(out);
    return out;
}

} // namespace nembit
