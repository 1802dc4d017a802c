#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace nembit {

// Key material. The bytes are wiped when the holder goes away or is moved
// from, and there is deliberately no text, stream or JSON form: a secret
// leaves this holder only as raw bytes handed to a primitive or a store.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size);
    explicit SecretBytes(std::string_view bytes);
    SecretBytes(const SecretBytes& other);
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(const SecretBytes& other);
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes();

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    unsigned char* data() { return bytes_.get(); }
    const unsigned char* data() const { return bytes_.get(); }
    std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.get()), size_}; }

    // Constant-time comparison.
    friend bool operator==(const SecretBytes& a, const SecretBytes& b);

private:
    void wipe() noexcept;

    std::unique_ptr<unsigned char[]> bytes_;
    std::size_t size_ = 0;
};

} // namespace nembit
