// Hashes of a file's bytes, as examiners record them beside what they
// recovered: MD5, SHA-1 and SHA-256, computed by OpenSSL's libcrypto
// (its EVP interface) in one pass over the bytes.
#pragma once

#include "content/ContentSource.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrine {

enum class DigestKind { Md5, Sha1, Sha256 };

// "md5", "sha1", "sha256": the names the command line takes and prints.
const char* DigestName(DigestKind kind);

// A comma-separated list of those names, e.g. "md5,sha256", in the order
// given, each once; nullopt when a name is unknown or the list is empty.
std::optional<std::vector<DigestKind>> ParseDigestList(std::string_view list);

// One hash of a file: its kind and its value in lowercase hexadecimal.
struct Digest {
    DigestKind Kind;
    std::string Hex;
    bool operator==(const Digest&) const = default;
};

// Several hashes fed the same bytes at once.
class Digests {
public:
    explicit Digests(std::span<const DigestKind> kinds);
    ~Digests();
    Digests(const Digests&) = delete;
    Digests& operator=(const Digests&) = delete;

    void Update(std::span<const std::uint8_t> bytes);
    // The values, in the order of the kinds given; the object is spent.
    std::vector<Digest> Finish();

private:
    struct State;
    std::vector<std::unique_ptr<State>> states_;
};

// The hashes of a whole source, read from its start to its size in large
// pieces. A failed read raises what the source raises.
std::vector<Digest> DigestsOf(ContentSource& source, std::span<const DigestKind> kinds);

} // namespace kestrine
