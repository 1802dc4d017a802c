#pragma once

#include "base/Error.h"
#include "platform/http/HttpRequest.h"
#include "transcription/CloudSTTEngine.h"
#include "transcription/CloudTranscriptionAccess.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

class HttpClient;
struct HttpResponse;

enum class PlanTranscriptionRefusalKind {
    notConfigured,
    rateLimited,
    tooLong,
    audioRefused,
    unavailable,
    signedOut,
    couldNotPrepare,
};

// Transcription through the Nembit service: the recording goes up in the
// "framed-v1" body (a length, a JSON prefix, the audio), streamed from a
// private temporary file. Blocking: run it off the main thread. Throws the
// consent refusal or a Refusal, nothing else; never falls back by itself.
class PlanTranscription {
public:
    using RefusalKind = PlanTranscriptionRefusalKind;
    // Why the recording was transcribed on this computer instead.
    class Refusal : public CaseError<RefusalKind> {
    public:
        explicit Refusal(RefusalKind kind);
        static std::string sentence(RefusalKind kind);
        // Whether the account's usage figures are refreshed before the refusal reaches the caller.
        bool refreshesUsage() const;
        friend bool operator==(const Refusal& a, const Refusal& b) { return a.which() == b.which(); }
    };

    struct Upload {
        std::filesystem::path url;
        std::string contentType;
        std::int64_t bytes = 0;
        // Made for this upload, and removed when the route ends.
        bool isTemporary = false;
        friend bool operator==(const Upload&, const Upload&) = default;
    };

    using Session = CloudTranscriptionAccess::Session;
    using Encode = std::function<void(const std::filesystem::path& source, const std::filesystem::path& destination)>;

    // The route's collaborators, each replaceable.
    struct Environment {
        // Takes the one-time upload permit for the file; false when there was none.
        std::function<bool(const std::filesystem::path&)> consumeUploadPermit;
        // Whether the remembered answer for the service's audio destination is "allowed".
        std::function<bool()> audioAllowed;
        std::function<std::exception_ptr()> consentRequired;
        std::function<std::optional<Session>()> session;
        // Sends the request with its body streamed from the request's body file.
        std::function<HttpResponse(const HttpRequest&)> send;
        Encode encode;
        std::function<std::optional<double>(const std::filesystem::path&)> measure;
        std::function<void()> refreshUsage;
        // A private folder for the converted audio and the body file.
        std::filesystem::path temporaryFolder;

        static Environment live(CloudTranscriptionAccess& access, HttpClient& http,
                                std::filesystem::path temporaryFolder);
    };

    static constexpr std::size_t maxKeyterms = 100;
    static constexpr std::size_t maxKeytermScalars = 50;
    static constexpr std::size_t maxKeytermWords = 5;
    static constexpr double maxDuration = 14400;
    static constexpr std::int64_t maxUploadBytes = 104857600;
    static constexpr std::size_t maxPrefixBytes = 65536;
    static constexpr std::string_view bodyFormat = "framed-v1";
    static constexpr std::size_t copyChunkBytes = 65536;

    explicit PlanTranscription(Environment environment);

    CloudSTTEngine::Result transcribe(const std::filesystem::path& file, const std::optional<std::string>& language,
                                      const std::vector<std::string>& vocabulary);

    static std::optional<std::string> contentType(const std::filesystem::path& file);
    static std::int64_t fileSize(const std::filesystem::path& file);
    static std::optional<double> measureDuration(const std::filesystem::path& file);
    // The file itself when its type is one the service takes, else an AAC copy. Throws Refusal.
    static Upload prepareUpload(const std::filesystem::path& recording, const Encode& encode,
                                const std::filesystem::path& temporaryFolder);
    static std::vector<std::string> cleanKeyterms(const std::vector<std::string>& vocabulary);
    static std::optional<std::string> languageCode(const std::optional<std::string>& language);
    static std::optional<std::string> framedPrefix(const std::optional<std::string>& language,
                                                   const std::vector<std::string>& vocabulary);
    // A private temporary file holding the prefix and the audio. Throws Refusal.
    static std::filesystem::path writeFramedBody(std::string_view prefix, const Upload& upload,
                                                 const std::filesystem::path& temporaryFolder);
    static std::optional<std::string> durationHeaderValue(double seconds);
    static std::optional<HttpRequest> makeRequest(const std::string& base, const std::string& token,
                                                  const Upload& upload, std::string_view prefix, double duration,
                                                  const std::filesystem::path& bodyFile);
    // Throws Refusal (unavailable) when the reply does not decode.
    static CloudSTTEngine::Result decodeReply(std::string_view data);
    // For a reply other than 200; `body` is the reply's text.
    static RefusalKind refusal(int status, std::string_view body);
    static std::optional<RefusalKind> limitRefusal(double duration, double size);
    static void removeTemporaryUpload(const Upload& upload);
    static void removeFramedBody(const std::filesystem::path& body);

private:
    CloudSTTEngine::Result send(const std::filesystem::path& file, const std::optional<std::string>& language,
                                const std::vector<std::string>& vocabulary);
    Environment env_;
};

} // namespace nembit
