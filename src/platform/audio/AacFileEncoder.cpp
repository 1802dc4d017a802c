/*
 * Converts an audio file to a mono AAC file in an MPEG-4 container through FFmpeg. Blocks of
 * samples are read, scaled to an average of the channels, resampled and queued in a FIFO, from
 * which the encoder takes frames of its own size and the packets go to the file. At the end the
 * stages must be emptied in that same order, resampler, FIFO, encoder, before the trailer is
 * written. Failures throw, and the object that owns the FFmpeg state releases it on the way out.
 */
#include "platform/audio/AacFileEncoder.h"

#include "base/Error.h"
#include "base/QuitStop.h"
#include "platform/audio/AudioFileReader.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace nembit {

namespace {

constexpr std::size_t kReadFrames = 16384;
// The shortfall the final length check allows, in output samples. With equal rates, a source of
// 10000 frames passes at 8976 encoded samples and fails at 8975.
constexpr int kAacFrame = 1024;

[[noreturn]] void fail(const std::string& why) { throw Error("The audio could not be converted to AAC: " + why + "."); }

// FFmpeg reports errors as negative numbers; zero and positive results, such as sample counts,
// pass.
void check(int status, const char* step) {
    if (status < 0) fail(step);
}

// Every FFmpeg object of one conversion, released on every path.
struct Conversion {
    AVFormatContext* output = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bool headerWritten = false;

    ~Conversion() {
        // The file handle is closed first, because it is reached through the output context and
        // freeing that context does not close it.
        if (output && output->pb) avio_closep(&output->pb);
        avformat_free_context(output);
        avcodec_free_context(&codec);
        swr_free(&swr);
        if (fifo) av_audio_fifo_free(fifo);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }

    void drainPackets(AVStream* stream) {
        while (true) {
            const int got = avcodec_receive_packet(codec, packet);
            // Neither code is an error: EAGAIN means the encoder wants more input, EOF that it has
            // been flushed and is empty.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
            check(got, "the encoder failed");
            // Packets carry times in the encoder's time base, but writing the header may have
            // given the stream another one. Without the rescale the file would play at the wrong
            // speed.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            check(av_interleaved_write_frame(output, packet), "the file could not be written");
        }
    }

    void encodeFrames(AVStream* stream, std::int64_t& pts, bool flushAll) {
        const int frameSize = codec->frame_size > 0 ? codec->frame_size : 1024;
        // Until the final flush only full frames leave the FIFO: of 2500 samples with a frame size
        // of 1024, two frames go out and 452 samples wait for the next block. The flush sends such
        // a rest as one short frame.
        while (av_audio_fifo_size(fifo) >= frameSize || (flushAll && av_audio_fifo_size(fifo) > 0)) {
            const int count = std::min(frameSize, av_audio_fifo_size(fifo));
            // The encoder may still hold a reference to the previous buffer, so the frame lets go
            // of it and gets a new one each time.
            av_frame_unref(frame);
            frame->nb_samples = count;
            frame->format = codec->sample_fmt;
            frame->sample_rate = codec->sample_rate;
            check(av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout), "out of memory");
            check(av_frame_get_buffer(frame, 0), "out of memory");
            if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), count) != count) fail("a buffer was lost");
            // Times count samples, matching the time base of one over the output rate: the third
            // frame of 1024 starts at 2048. After the last frame, pts is the total encoded, which
            // the length check relies on.
            frame->pts = pts;
            pts += count;
            check(avcodec_send_frame(codec, frame), "the encoder refused a buffer");
            drainPackets(stream);
        }
    }
};

} // namespace

void AacFileEncoder::encode(const std::filesystem::path& source, const std::filesystem::path& destination,
                            std::stop_token stop) {
    const QuitStop quit(std::move(stop));
    AudioFileReader reader(source);
    if (!reader.isOpen()) fail("the recording does not open as audio");
    const AudioFileInfo info = reader.info();
    // The negated comparison also catches NaN, and the second test catches infinity, so
    // std::lround gets a finite value.
    if (!(info.sampleRate > 0) || !std::isfinite(info.sampleRate)) fail("the recording has no sample rate");
    const int inputRate = static_cast<int>(std::lround(info.sampleRate));
    // The rate is only ever lowered; a source below the limit keeps its own.
    const int outputRate = std::min(inputRate, kMaxSampleRate);

    Conversion c;
    check(avformat_alloc_output_context2(&c.output, nullptr, "ipod", destination.c_str()), "no MPEG-4 writer");
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) fail("no AAC encoder");
    c.codec = avcodec_alloc_context3(aac);
    if (!c.codec) fail("out of memory");
    c.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c.codec->sample_rate = outputRate;
    c.codec->bit_rate = kBitRate;
    c.codec->time_base = AVRational{1, outputRate};
    av_channel_layout_default(&c.codec->ch_layout, 1);
    // Some containers, MPEG-4 among them, keep the codec's setup data in the file header. The flag
    // has to be set before the encoder opens, and the stream parameters are copied after that,
    // when the setup data exists.
    if (c.output->oformat->flags & AVFMT_GLOBALHEADER) c.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(c.codec, aac, nullptr), "the AAC encoder did not start");
    AVStream* stream = avformat_new_stream(c.output, nullptr);
    if (!stream) fail("out of memory");
    stream->time_base = c.codec->time_base;
    check(avcodec_parameters_from_context(stream->codecpar, c.codec), "the stream could not be described");

    AVChannelLayout mono;
    av_channel_layout_default(&mono, 1);
    // Only the rate and the sample format change here, as the input is already mixed to one
    // channel. With a single channel, planar and interleaved floats have the same layout, so one
    // plain buffer serves as the only plane.
    check(swr_alloc_set_opts2(&c.swr, &mono, AV_SAMPLE_FMT_FLTP, outputRate, &mono, AV_SAMPLE_FMT_FLT, inputRate, 0,
                              nullptr),
          "no sample conversion");
    check(swr_init(c.swr), "no sample conversion");
    c.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, static_cast<int>(kReadFrames) * 2);
    c.frame = av_frame_alloc();
    c.packet = av_packet_alloc();
    if (!c.fifo || !c.frame || !c.packet) fail("out of memory");

    // Truncates the file in place: its permissions stay as they were made.
    check(avio_open(&c.output->pb, destination.c_str(), AVIO_FLAG_WRITE), "the destination could not be opened");
    check(avformat_write_header(c.output, nullptr), "the file could not be written");

    std::vector<float> input(kReadFrames);
    // Room for the most that one full block can yield, with a tenth of a second and 64 samples to
    // spare.
    std::vector<float> converted(static_cast<std::size_t>(
        swr_get_out_samples(c.swr, static_cast<int>(kReadFrames)) + outputRate / 10 + 64));
    std::int64_t pts = 0, framesRead = 0;
    // Sends one block through the resampler and encodes the full frames it completes. A null input
    // asks the resampler for the samples it still holds, and the returned count tells the caller
    // when there are none left.
    auto push = [&](const float* in, int count) {
        std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(converted.data())};
        const std::uint8_t* inPlanes[1] = {reinterpret_cast<const std::uint8_t*>(in)};
        const int made = swr_convert(c.swr, out, static_cast<int>(converted.size()), in ? inPlanes : nullptr, count);
        check(made, "the samples could not be converted");
        void* planes[1] = {converted.data()};
        if (made > 0 && av_audio_fifo_write(c.fifo, planes, made) != made) fail("out of memory");
        c.encodeFrames(stream, pts, false);
        return made;
    };
    // Every channel counts: a call recorded on two channels keeps both voices.
    const float mixDown = info.channelCount > 1 ? 1.0f / float(info.channelCount) : 1.0f;
    while (const std::size_t got = reader.readSummedChannels(input.data(), input.size())) {
        // The stop request is tested once per block, before the block is processed.
        throwIfStopped(quit.token());
        framesRead += static_cast<std::int64_t>(got);
        // The reader delivers the sum of the channels, so dividing by their number keeps the level
        // in range: 0.8 and 0.6 sum to 1.4 and become 0.7.
        if (mixDown != 1.0f)
            for (std::size_t i = 0; i < got; ++i) input[i] *= mixDown;
        push(input.data(), static_cast<int>(got));
    }
    // A read that stopped on an error would otherwise pass for the end of the audio.
    if (reader.failed()) fail("the recording could not be read to its end");
    if (framesRead == 0) fail("the recording holds no audio");
    // Repeats until the resampler returns nothing, so its delayed tail reaches the FIFO before the
    // short last frame is cut.
    while (push(nullptr, 0) > 0) {
    }
    c.encodeFrames(stream, pts, true);
    // A null frame marks the end of input; the drain after it then collects the packets the
    // encoder was holding back.
    check(avcodec_send_frame(c.codec, nullptr), "the encoder did not finish");
    c.drainPackets(stream);
    // A copy shorter than its source by more than one AAC frame lost audio on the way.
    if (info.frameCount > 0 &&
        double(pts) * inputRate < double(info.frameCount) * outputRate - double(kAacFrame) * inputRate)
        fail("the copy came out shorter than the recording");
    // The trailer writes the index that players need to find the samples, so it comes after the
    // last packet and only once the length check has passed.
    check(av_write_trailer(c.output), "the file could not be finished");
}

} // namespace nembit
