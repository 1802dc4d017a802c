/*
 * Turns a path into a title and a detail line about the audio found there. The path form of
 * label() probes the file and passes the result, with the path's extension, to the other label(),
 * which does not touch the disk. For audio, formatLine() then joins the format name, sample rate
 * and channels, leaving out a rate or channel count that makes no sense. No state is kept between
 * calls.
 */
#include "library/AudioFileDescription.h"

#include "base/FixedText.h"
#include "platform/audio/AudioFileReader.h"

#include <cmath>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace nembit {

AudioFileDescription::Contents AudioFileDescription::probe(const std::filesystem::path& file) {
    // The error_code form does not throw: a path whose status cannot be read counts as missing.
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return Contents::missing();
    const auto info = AudioFileReader::probe(file);
    if (!info) return Contents::notAudio();
    return Contents::audio(AudioFacts{info->sampleRate, info->channelCount, info->formatID});
}

AudioFileDescription::Label AudioFileDescription::label(const Contents& contents, const std::string& extension) {
    const std::string ext = lowercaseExtension(extension);
    // Carries its own leading space, so "MP3" gives "Audio file (.mp3)" and an empty extension
    // plain "Audio file".
    const std::string part = ext.empty() ? "" : " (." + ext + ")";
    switch (contents.kind()) {
    case Contents::Kind::audio: return {"Audio file" + part, formatLine(*contents.facts())};
    case Contents::Kind::missing: return {"Recording file" + part, "Not found on this device"};
    case Contents::Kind::notAudio: {
        const std::string what = ext.empty() ? "it has no file extension" : "a ." + ext + " file";
        return {"Recording file" + part, "Not an audio file: " + what + ". Shared as it is."};
    }
    }
    return {};
}

AudioFileDescription::Label AudioFileDescription::label(const std::filesystem::path& file) {
    return label(probe(file), extensionOf(file));
}

// For example, "alac" at 44100 Hz with 2 channels gives "Apple Lossless, 44.1 kHz stereo".
std::string AudioFileDescription::formatLine(const AudioFacts& facts) {
    std::string joined;
    for (const auto& piece : {sampleRateText(facts.sampleRate), channelText(facts.channelCount)}) {
        if (!piece) continue;
        if (!joined.empty()) joined += ' ';
        joined += *piece;
    }
    // Handled here because formatName() has no entry for it and would show the bare code "lpcm".
    if (facts.formatID == fourCharCode("lpcm"))
        return joined.empty() ? "Uncompressed, lossless" : "Uncompressed, lossless, " + joined;
    const std::string name = formatName(facts.formatID);
    return joined.empty() ? name : name + ", " + joined;
}

std::string AudioFileDescription::formatName(std::uint32_t formatID) {
    struct Name {
        std::uint32_t id;
        const char* name;
    };
    static const Name kNames[] = {
        {fourCharCode("alac"), "Apple Lossless"}, {fourCharCode("alaw"), "A-law"}, {fourCharCode("ulaw"), "u-law"},
        {fourCharCode("flac"), "FLAC"},           {fourCharCode("ima4"), "IMA4"},  {fourCharCode("opus"), "Opus"},
        {fourCharCode(".mp1"), "MP1"},            {fourCharCode(".mp2"), "MP2"},   {fourCharCode(".mp3"), "MP3"},
        {fourCharCode("aac "), "AAC"},            {fourCharCode("aach"), "AAC"},   {fourCharCode("aacl"), "AAC"},
        {fourCharCode("aace"), "AAC"},            {fourCharCode("aacp"), "AAC"},
    };
    for (const auto& entry : kNames)
        if (entry.id == formatID) return entry.name;
    // A format outside the table still gets a text: its own four characters.
    return fourCharacterCode(formatID);
}

std::string AudioFileDescription::fourCharacterCode(std::uint32_t formatID) {
    std::string code;
    // Reads the top byte first, so 0x616C6163 gives "alac". One byte outside printable ASCII
    // rejects the whole code.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>((formatID >> shift) & 0xFF);
        if (byte < 0x20 || byte > 0x7E) return "Unknown format";
        code += static_cast<char>(byte);
    }
    const auto first = code.find_first_not_of(' ');
    // For a code of four spaces, substr() would throw on npos.
    if (first == std::string::npos) return "";
    return code.substr(first, code.find_last_not_of(' ') - first + 1);
}

std::optional<std::string> AudioFileDescription::sampleRateText(double sampleRate) {
    // A rate that is not a finite positive number says nothing about the file.
    if (!(sampleRate > 0) || !std::isfinite(sampleRate)) return std::nullopt;
    const double k = sampleRate / 1000.0;
    // Whole kilohertz drop the decimal: 48000 gives "48 kHz", 44100 gives "44.1 kHz".
    if (k == std::round(k)) return formatFixed(k, 0) + " kHz";
    return formatFixed(k, 1) + " kHz";
}

std::optional<std::string> AudioFileDescription::channelText(int channelCount) {
    if (channelCount < 1) return std::nullopt;
    if (channelCount == 1) return "mono";
    if (channelCount == 2) return "stereo";
    return std::to_string(channelCount) + " channels";
}

std::string AudioFileDescription::extensionOf(const std::filesystem::path& file) {
    const std::string ext = file.extension().string();
    // Drops the dot that extension() includes; a name ending in a bare dot gives "".
    return ext.empty() ? ext : ext.substr(1);
}

std::string AudioFileDescription::lowercaseExtension(const std::string& extension) {
    std::string out;
    // The root locale keeps the result the same everywhere; under Turkish rules the "I" in "AIFF"
    // would become a dotless i.
    icu::UnicodeString::fromUTF8(extension).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

} // namespace nembit
