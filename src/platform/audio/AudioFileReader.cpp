/*
 * Opens one local audio file with FFmpeg and hands out its decoded samples as floats, in pieces of
 * whatever size the caller asks for. Opening picks a stream, starts its decoder and notes what the
 * container reports; reading then pulls one decoded frame at a time through nextFrame and copies
 * from it, remembering the offset so that the next call goes on there. The FFmpeg objects and the
 * read position live in State, which is kept only if opening succeeded. Reading goes forward only,
 * so counting the remaining frames uses them up.
 */
#include "platform/audio/AudioFileReader.h"

#include "platform/audio/WavChunks.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace nembit {

namespace {

// Containers a recording or an imported audio file can come in. Playlist and
// concatenation demuxers are left out: they open further files or URLs.
constexpr const char* kAudioDemuxers =
    "wav,w64,aiff,caf,mov,mp3,flac,ogg,aac,matroska,asf,au,amr,amrnb,amrwb,ac3,eac3,loas,wv,ape,tta";

// The log level is one setting for the whole process, so this silences FFmpeg for its other users
// in the program too.
void quietenFfmpeg() {
    static std::once_flag once;
    // Damaged and non-audio files are expected here; FFmpeg's own stderr
    // chatter about them would only be noise beside our log lines.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

std::uint32_t formatIdFor(AVCodecID id) {
    switch (id) {
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AAC_LATM: return fourCharCode("aac ");
    case AV_CODEC_ID_ALAC: return fourCharCode("alac");
    case AV_CODEC_ID_PCM_ALAW: return fourCharCode("alaw");
    case AV_CODEC_ID_PCM_MULAW: return fourCharCode("ulaw");
    case AV_CODEC_ID_FLAC: return fourCharCode("flac");
    case AV_CODEC_ID_ADPCM_IMA_QT: return fourCharCode("ima4");
    case AV_CODEC_ID_OPUS: return fourCharCode("opus");
    case AV_CODEC_ID_MP1: return fourCharCode(".mp1");
    case AV_CODEC_ID_MP2: return fourCharCode(".mp2");
    case AV_CODEC_ID_MP3: return fourCharCode(".mp3");
    case AV_CODEC_ID_AC3: return fourCharCode("ac-3");
    case AV_CODEC_ID_EAC3: return fourCharCode("ec-3");
    case AV_CODEC_ID_AMR_NB: return fourCharCode("samr");
    case AV_CODEC_ID_AMR_WB: return fourCharCode("sawb");
    default: break;
    }
    // Reached by codecs without a case above. A-law and mu-law need their own cases, since their
    // names begin with "pcm_" too and would come out as lpcm. Other names are cut or padded to
    // four letters: "vorbis" gives "vorb", "ape" gives "ape ".
    const std::string name = avcodec_get_name(id);
    if (name.rfind("pcm_", 0) == 0) return fourCharCode("lpcm");
    char code[5] = {' ', ' ', ' ', ' ', '\0'};
    std::memcpy(code, name.data(), std::min<std::size_t>(4, name.size()));
    return fourCharCode(code);
}

// The frame count a WAV header declares, capped at the bytes present.
std::optional<std::int64_t> wavHeaderFrames(const std::filesystem::path& path, int blockAlign) {
    if (blockAlign <= 0) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const auto chunk = findWavDataChunk(fd);
    ::close(fd);
    if (!chunk) return std::nullopt;
    // A partial last frame is dropped: 1003 bytes at 4 bytes a frame give 250 frames. A declared
    // size of 0 gives 0 frames rather than nullopt, so frameCountOf does not go on to the stream's
    // duration.
    const std::uint64_t bytes = std::min<std::uint64_t>(chunk->declaredSize, chunk->availableBytes());
    return static_cast<std::int64_t>(bytes / static_cast<std::uint64_t>(blockAlign));
}

float sampleAt(const AVFrame* frame, int index, int channel = 0) {
    const int channels = frame->ch_layout.nb_channels;
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    // Planar formats keep each channel in an array of its own; the others put the channels side by
    // side in one, so frame 3, channel 1 of stereo is element 3 * 2 + 1 = 7. Neither index is
    // checked against the frame.
    const int i = planar ? index : index * channels + channel;
    // extended_data also reaches planes past the eighth, for which the frame's `data` array has no
    // room.
    const std::uint8_t* data = frame->extended_data[planar ? channel : 0];
    switch (format) {
    case AV_SAMPLE_FMT_U8:
    // Unsigned bytes rest at 128: 0 becomes -1, 128 becomes 0 and 255 about 0.992. The signed
    // integer formats below are divided by their largest magnitude, so the lowest value gives
    // exactly -1.
    case AV_SAMPLE_FMT_U8P: return (float(data[i]) - 128.0f) / 128.0f;
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P: return float(reinterpret_cast<const std::int16_t*>(data)[i]) / 32768.0f;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P: return float(reinterpret_cast<const std::int32_t*>(data)[i]) / 2147483648.0f;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP: return reinterpret_cast<const float*>(data)[i];
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_DBLP: return float(reinterpret_cast<const double*>(data)[i]);
    case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_S64P:
        return float(double(reinterpret_cast<const std::int64_t*>(data)[i]) / 9223372036854775808.0);
    default: return 0.0f;
    }
}

} // namespace

// Owns the FFmpeg objects. open() can give up at any step and leave what it has allocated to the
// destructor, because FFmpeg's free functions accept null pointers.
struct AudioFileReader::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    AudioFileInfo info;
    int frameOffset = 0;   // frames of `frame` already handed out
    bool haveFrame = false;
    bool flushed = false;  // the decoder was told the input ended
    bool finished = false; // end of file or a read error
    bool failed = false;   // stopped on an error, not at the end

    ~State() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    bool open(const std::filesystem::path& path) {
        quietenFfmpeg();
        std::error_code ec;
        // Refuses directories, pipes and devices before FFmpeg touches them; opening a pipe could
        // block until something writes to it.
        if (!std::filesystem::is_regular_file(path, ec)) return false;

        format = avformat_alloc_context();
        if (!format) return false;
        // The context frees this string along with its other options, so it has to be an av_strdup
        // copy. It must be set before the input is opened, since that is when the demuxer is
        // chosen.
        format->format_whitelist = av_strdup(kAudioDemuxers);
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        // The "file:" prefix keeps a name with a colon from naming a protocol.
        const std::string url = "file:" + std::filesystem::absolute(path, ec).string();
        const int opened = avformat_open_input(&format, url.c_str(), nullptr, &options);
        // avformat_open_input leaves the entries it did not use in `options`, so they are freed
        // whether it succeeded or not.
        av_dict_free(&options);
        if (opened < 0) return false; // FFmpeg freed the context
        // Most containers state everything in their header; reading packets to
        // find out costs milliseconds per file, which start-up pays per recording.
        if (!headerDescribesAudio() && avformat_find_stream_info(format, nullptr) < 0) return false;

        const AVCodec* decoder = nullptr;
        streamIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (streamIndex < 0 || !decoder) return false;
        const AVStream* stream = format->streams[streamIndex];
        codec = avcodec_alloc_context3(decoder);
        // Hands the container's rate, channel layout and codec set-up data to the decoder, which
        // needs them before avcodec_open2.
        if (!codec || avcodec_parameters_to_context(codec, stream->codecpar) < 0) return false;
        if (avcodec_open2(codec, decoder, nullptr) < 0) return false;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!packet || !frame) return false;

        const AVCodecParameters* par = stream->codecpar;
        // A header's rate is taken on trust nowhere: 1 Hz would make seconds of audio days long.
        if (par->sample_rate < kLowestSampleRate || par->sample_rate > kHighestSampleRate) return false;
        info.sampleRate = par->sample_rate;
        info.channelCount = par->ch_layout.nb_channels;
        info.formatID = formatIdFor(par->codec_id);
        // Has to follow the assignment of formatID, which frameCountOf reads to recognise PCM.
        info.frameCount = frameCountOf(path, stream);
        return true;
    }

    bool headerDescribesAudio() const {
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVStream* stream = format->streams[i];
            const AVCodecParameters* par = stream->codecpar;
            // One fully described audio stream is enough. Its duration must be known as well,
            // because frameCountOf works out the length from it for anything but PCM in WAV.
            if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id != AV_CODEC_ID_NONE && par->sample_rate > 0 &&
                par->ch_layout.nb_channels > 0 && stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
                return true;
        }
        return false;
    }

    std::int64_t frameCountOf(const std::filesystem::path& path, const AVStream* stream) const {
        const AVCodecParameters* par = stream->codecpar;
        const bool pcm = info.formatID == fourCharCode("lpcm") || info.formatID == fourCharCode("alaw") ||
                         info.formatID == fourCharCode("ulaw");
        // An answer of 0 frames is taken as it is; the durations below decide only when no data
        // chunk could be read.
        if (pcm && std::strcmp(format->iformat->name, "wav") == 0) {
            if (auto frames = wavHeaderFrames(path, par->block_align)) return *frames;
        }
        if (par->sample_rate <= 0) return 0;
        // Durations count time-base units: 2500 units of 1/1000 s at 48000 Hz make 120000 frames.
        // The container-wide duration, in microseconds, is the fallback, and 0 stands for an
        // unknown length.
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            return av_rescale_q(stream->duration, stream->time_base, AVRational{1, par->sample_rate});
        if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            return av_rescale(format->duration, par->sample_rate, AV_TIME_BASE);
        return 0;
    }

    // The next decoded frame, or false at the end or on an error.
    bool nextFrame() {
        av_frame_unref(frame);
        haveFrame = false;
        frameOffset = 0;
        // Asks the decoder first and feeds it a packet only when it wants input (EAGAIN). One
        // packet can give several frames or none, and a packet sent while frames are waiting could
        // be refused, which would end reading as a failure.
        while (!finished) {
            const int received = avcodec_receive_frame(codec, frame);
            if (received == 0) {
                haveFrame = true;
                return true;
            }
            // After the flush no input is left, so even EAGAIN ends the loop. `failed` is kept if
            // already set, so a read error noted before draining survives the decoder's ordinary
            // end-of-file answer.
            if (received != AVERROR(EAGAIN) || flushed) {
                finished = true;
                failed = failed || (received != AVERROR_EOF && received != AVERROR(EAGAIN));
                break;
            }
            const int read = av_read_frame(format, packet);
            if (read < 0) {
                // End of input (or a read error): drain what the decoder holds.
                flushed = true;
                failed = read != AVERROR_EOF;
                if (avcodec_send_packet(codec, nullptr) < 0) finished = true;
                continue;
            }
            // Packets of other streams, such as video or cover art, are dropped undecoded.
            if (packet->stream_index == streamIndex) {
                const int sent = avcodec_send_packet(codec, packet);
                // A damaged packet is skipped; the decoder goes on with the next one.
                if (sent < 0 && sent != AVERROR_INVALIDDATA) finished = failed = true;
            }
            // av_read_frame hands over a reference each time; without this release the packet's
            // data would leak.
            av_packet_unref(packet);
        }
        return false;
    }
};

AudioFileReader::AudioFileReader(const std::filesystem::path& path) : state_(std::make_unique<State>()) {
    // Dropping the state makes a null state_ the one sign of a failed open, which the reading
    // methods test for.
    if (!state_->open(path)) state_.reset();
}

// Defined here because State is complete only in this source; unique_ptr cannot delete an
// incomplete type.
AudioFileReader::~AudioFileReader() = default;

bool AudioFileReader::isOpen() const { return state_ != nullptr; }

const AudioFileInfo& AudioFileReader::info() const { return state_->info; }

std::size_t AudioFileReader::readFirstChannel(float* out, std::size_t maxFrames) {
    return read(out, maxFrames, false);
}

std::size_t AudioFileReader::readSummedChannels(float* out, std::size_t maxFrames) {
    return read(out, maxFrames, true);
}

// Also false for a file that never opened; isOpen tells that case apart.
bool AudioFileReader::failed() const { return state_ && state_->failed; }

// Fills `out` across frame borders: with frames of 1024 samples, a request for 1000 leaves the
// offset at 1000, and the next call takes the remaining 24 before decoding more. The result is
// below maxFrames only once nextFrame has given up.
std::size_t AudioFileReader::read(float* out, std::size_t maxFrames, bool summed) {
    if (!state_) return 0;
    std::size_t written = 0;
    while (written < maxFrames) {
        if (!state_->haveFrame || state_->frameOffset >= state_->frame->nb_samples) {
            if (!state_->nextFrame()) break;
            // Goes back to the test above, so a decoded frame without samples is passed over.
            continue;
        }
        const AVFrame* frame = state_->frame;
        const auto left = std::size_t(frame->nb_samples - state_->frameOffset);
        const auto take = std::min(maxFrames - written, left);
        // The channel count comes from the frame itself, so the index stays within its layout. The
        // sum is not scaled: two channels at 0.8 give 1.6.
        const int channels = summed ? frame->ch_layout.nb_channels : 1;
        for (std::size_t k = 0; k < take; ++k) {
            float sum = 0;
            for (int c = 0; c < channels; ++c) sum += sampleAt(frame, state_->frameOffset + int(k), c);
            out[written + k] = sum;
        }
        written += take;
        state_->frameOffset += int(take);
    }
    return written;
}

std::int64_t AudioFileReader::countRemainingFrames() {
    if (!state_) return 0;
    std::int64_t frames = 0;
    // Counts the part of the current frame not yet handed out: 1024 samples with 1000 read add 24.
    if (state_->haveFrame) frames += std::max(0, state_->frame->nb_samples - state_->frameOffset);
    while (state_->nextFrame()) frames += state_->frame->nb_samples;
    return frames;
}

std::optional<AudioFileInfo> AudioFileReader::probe(const std::filesystem::path& path) {
    AudioFileReader reader(path);
    if (!reader.isOpen()) return std::nullopt;
    return reader.info();
}

// Goes by the reported length and decodes nothing, so a WAV header that declares no data gives
// false even if samples follow.
bool AudioFileReader::opensWithFrames(const std::filesystem::path& path) {
    const auto info = probe(path);
    return info && info->frameCount > 0;
}

} // namespace nembit
