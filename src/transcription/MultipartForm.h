#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nembit {

// A "multipart/form-data" body of text fields and one file part, with CR LF
// line breaks. The boundary is "Boundary-" and a fresh upper-case UUID,
// drawn again in the unlikely case a field or the file name holds it.
class MultipartForm {
public:
    void addField(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

    // The whole body, the file's bytes last. Quotes and line breaks in the
    // file name are percent-escaped so they cannot end its header.
    std::string body(std::string_view fileName, std::string_view mimeType, std::string_view fileBytes);
    // "multipart/form-data; boundary=..." for the body just built.
    std::string contentType() const { return "multipart/form-data; boundary=" + boundary_; }
    const std::string& boundary() const { return boundary_; }

    // One text field: "--boundary", its disposition, a blank line, the value.
    static void appendFormField(std::string& body, std::string_view name, std::string_view value,
                                std::string_view boundary);
    static std::string escapedHeaderValue(std::string_view text);

private:
    std::vector<std::pair<std::string, std::string>> fields_;
    std::string boundary_;
};

} // namespace nembit
