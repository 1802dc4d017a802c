#pragma once

#include "platform/speech/SpeechRecognizer.h"

#include <filesystem>
#include <memory>
#include <string_view>

namespace nembit {

// The system speech recogniser: PocketSphinx with an installed language model.
// Runs entirely on this computer. The model loads on the first task and stays
// loaded for the next ones; one task decodes at a time.
class PocketSphinxRecognizer final : public SpeechRecognizer {
public:
    // Nothing when no model is installed for the locale ("en-US" looks in <modelRoot>/en-us).
    static std::unique_ptr<PocketSphinxRecognizer> make(std::string_view localeIdentifier,
                                                        const std::filesystem::path& modelRoot = defaultModelRoot());
    static std::filesystem::path defaultModelRoot();

    ~PocketSphinxRecognizer() override;

    bool isAvailable() const override;
    bool supportsOnDeviceRecognition() const override { return true; }
    std::unique_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechRecognitionRequest> request,
                                                           SpeechResultHandler handler) override;

    // PocketSphinx's lower-case words made readable: a capital first letter and "I".
    static std::string format(std::string_view hypothesis);

    struct Model;

private:
    explicit PocketSphinxRecognizer(std::shared_ptr<Model> model);
    std::shared_ptr<Model> model_;
};

} // namespace nembit
