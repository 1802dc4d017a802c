#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace nembit {

// Short texts that say what a recording's audio file really holds (the
// record's own rate and channel count are nominal).
class AudioFileDescription {
public:
    struct AudioFacts {
        double sampleRate = 0;       // hertz
        int channelCount = 0;
        std::uint32_t formatID = 0;  // four-character code, most significant byte first

        friend bool operator==(const AudioFacts&, const AudioFacts&) = default;
    };

    // What a probe found at a path.
    class Contents {
    public:
        enum class Kind { audio, notAudio, missing };

        static Contents audio(AudioFacts facts) { return Contents(Kind::audio, facts); }
        static Contents notAudio() { return Contents(Kind::notAudio, {}); }
        static Contents missing() { return Contents(Kind::missing, {}); }

        Kind kind() const { return kind_; }
        // The facts of an `audio` result; nothing otherwise.
        std::optional<AudioFacts> facts() const {
            return kind_ == Kind::audio ? std::optional<AudioFacts>(facts_) : std::nullopt;
        }

        friend bool operator==(const Contents&, const Contents&) = default;

    private:
        Contents(Kind kind, AudioFacts facts) : kind_(kind), facts_(facts) {}
        Kind kind_;
        AudioFacts facts_;
    };

    struct Label {
        std::string title;
        std::string detail;

        friend bool operator==(const Label&, const Label&) = default;
    };

    // Touches the file system: missing, not audio, or the file's facts.
    static Contents probe(const std::filesystem::path& file);

    // `extension` without the dot, in any case; may be empty.
    static Label label(const Contents& contents, const std::string& extension);
    static Label label(const std::filesystem::path& file);

    static std::string formatLine(const AudioFacts& facts);
    static std::string formatName(std::uint32_t formatID);
    static std::string fourCharacterCode(std::uint32_t formatID);
    static std::optional<std::string> sampleRateText(double sampleRate);
    static std::optional<std::string> channelText(int channelCount);

    // A path's extension without the dot ("" when it has none).
    static std::string extensionOf(const std::filesystem::path& file);
    // The extension as the texts show it: lower case (Unicode, no locale).
    static std::string lowercaseExtension(const std::string& extension);
};

} // namespace nembit

template <>
struct std::hash<nembit::AudioFileDescription::AudioFacts> {
    std::size_t operator()(const nembit::AudioFileDescription::AudioFacts& f) const noexcept {
        std::size_t h = std::hash<double>{}(f.sampleRate);
        h = h * 31 + std::hash<int>{}(f.channelCount);
        return h * 31 + std::hash<std::uint32_t>{}(f.formatID);
    }
};
