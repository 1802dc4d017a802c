/*
 * Builds a shell command for ffprobe, collects all it prints and turns the first audio stream of
 * that JSON into a report. Output that is not JSON, or that lists no stream, gives nothing.
 */
#include "support/FfprobeReport.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>

namespace nembit::test {

std::optional<FfprobeReport> ffprobe(const std::filesystem::path& file) {
    std::string path = file.string();
    std::string quoted = "'";
    // Inside single quotes only the quote itself is special to the shell, so it is closed, escaped
    // and reopened: it's becomes 'it'\''s'.
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    const std::string command = "ffprobe -v error -select_streams a:0 -show_entries "
                                "stream=codec_name,channels,sample_rate,duration,bit_rate -of json " +
                                quoted;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, got);
    // With exceptions off, bad or empty output parses to a discarded value, which the object check
    // below turns away.
    const auto json = nlohmann::json::parse(out, nullptr, false);
    if (!json.is_object() || !json.contains("streams") || json["streams"].empty()) return std::nullopt;
    const auto& s = json["streams"][0];
    // ffprobe writes these numbers as JSON strings, such as "48000", hence the conversion; a
    // missing key reads as 0.
    const auto number = [&](const char* key) { return s.contains(key) ? std::stod(s[key].get<std::string>()) : 0.0; };
    FfprobeReport report;
    report.codec = s.value("codec_name", "");
    report.channels = s.value("channels", 0);
    report.sampleRate = static_cast<int>(number("sample_rate"));
    report.duration = number("duration");
    report.bitRate = static_cast<long>(number("bit_rate"));
    return report;
}

} // namespace nembit::test
