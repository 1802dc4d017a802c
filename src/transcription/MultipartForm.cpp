/*
 * Builds an upload body as one string: the text fields in the order they were added, then the file
 * part, then the closing boundary. Each call of body() draws a new boundary and keeps it, so
 * contentType() has to be read after body(), or the header names a boundary the body does not use.
 */
#include "transcription/MultipartForm.h"

#include "base/Uuid.h"

namespace nembit {

void MultipartForm::appendFormField(std::string& body, std::string_view name, std::string_view value,
                                    std::string_view boundary) {
    body.append("--").append(boundary).append("\r\n");
    body.append("Content-Disposition: form-data; name=\"").append(escapedHeaderValue(name)).append("\"\r\n\r\n");
    body.append(value).append("\r\n");
}

std::string MultipartForm::escapedHeaderValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        // A quote or line break would end the header early; `a"b.wav` is sent as `a%22b.wav`. A
        // percent sign passes through unchanged.
        case '"': out += "%22"; break;
        case '\r': out += "%0D"; break;
        case '\n': out += "%0A"; break;
        default: out += c;
        }
    }
    return out;
}

std::string MultipartForm::body(std::string_view fileName, std::string_view mimeType, std::string_view fileBytes) {
    auto clashes = [&](const std::string& boundary) {
        if (fileName.find(boundary) != std::string_view::npos) return true;
        for (const auto& [name, value] : fields_)
            if (value.find(boundary) != std::string::npos || name.find(boundary) != std::string::npos) return true;
        return false;
    };
    do {
        boundary_ = "Boundary-" + Uuid::random().toString();
    } while (clashes(boundary_));

    std::string body;
    // Only an estimate to avoid regrowth while large file bytes are appended: a field adds 49
    // fixed bytes, within the 64 allowed.
    std::size_t size = fileBytes.size() + 256;
    for (const auto& [name, value] : fields_) size += name.size() + value.size() + boundary_.size() + 64;
    body.reserve(size);
    for (const auto& [name, value] : fields_) appendFormField(body, name, value, boundary_);
    body.append("--").append(boundary_).append("\r\n");
    body.append("Content-Disposition: form-data; name=\"file\"; filename=\"")
        .append(escapedHeaderValue(fileName))
        .append("\"\r\n");
    body.append("Content-Type: ").append(mimeType).append("\r\n\r\n");
    body.append(fileBytes);
    body.append("\r\n--").append(boundary_).append("--\r\n");
    return body;
}

} // namespace nembit
