/*
 * Computes several hashes in one pass through OpenSSL's EVP interface. The constructor starts one
 * context per kind, Update feeds each of them the same bytes, and Finish closes them and writes
 * the values as hexadecimal. DigestsOf runs that sequence over a source piece by piece, so its
 * buffer does not grow with the file.
 */
#include "content/Digests.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace kestrine {

namespace {

const EVP_MD* algorithm(DigestKind kind)
{
    switch (kind) {
    case DigestKind::Md5: return EVP_md5();
    case DigestKind::Sha1: return EVP_sha1();
    case DigestKind::Sha256: return EVP_sha256();
    }
    return EVP_sha256();
}

constexpr std::array kAllKinds{DigestKind::Md5, DigestKind::Sha1, DigestKind::Sha256};

} // namespace

const char* DigestName(DigestKind kind)
{
    switch (kind) {
    case DigestKind::Md5: return "md5";
    case DigestKind::Sha1: return "sha1";
    case DigestKind::Sha256: return "sha256";
    }
    return "";
}

std::optional<std::vector<DigestKind>> ParseDigestList(std::string_view list)
{
    std::vector<DigestKind> kinds;
    // The loop runs once more after the last comma, so "md5," leaves an empty name, which matches
    // no kind and refuses the list; an empty list fails the same way.
    for (bool more = true; more;) {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        more = comma != std::string_view::npos;
        if (more)
            list.remove_prefix(comma + 1);
        bool known = false;
        for (DigestKind kind : kAllKinds) {
            if (name != DigestName(kind))
                continue;
            known = true;
            // A repeated name is known but adds nothing: "md5,sha1,md5" gives Md5, Sha1.
            if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
                kinds.push_back(kind);
        }
        if (!known)
            return std::nullopt;
    }
    return kinds;
}

// Context is a plain pointer that ~Digests frees; with the type defined here, the header needs no
// OpenSSL include.
struct Digests::State {
    DigestKind Kind;
    EVP_MD_CTX* Context;
};

Digests::Digests(std::span<const DigestKind> kinds)
{
    for (DigestKind kind : kinds) {
        auto state = std::make_unique<State>(State{kind, EVP_MD_CTX_new()});
        if (!state->Context || EVP_DigestInit_ex(state->Context, algorithm(kind), nullptr) != 1) {
            EVP_MD_CTX_free(state->Context);
            throw std::runtime_error(std::string("libcrypto cannot start a ") + DigestName(kind) + " hash");
        }
        states_.push_back(std::move(state));
    }
}

Digests::~Digests()
{
    for (const auto& state : states_)
        EVP_MD_CTX_free(state->Context);
}

void Digests::Update(std::span<const std::uint8_t> bytes)
{
    for (const auto& state : states_)
        EVP_DigestUpdate(state->Context, bytes.data(), bytes.size());
}

std::vector<Digest> Digests::Finish()
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::vector<Digest> values;
    for (const auto& state : states_) {
        std::array<unsigned char, EVP_MAX_MD_SIZE> value{};
        unsigned length = 0;
        // Finalising ends the context's hash, so neither Update nor a second Finish may follow on
        // this object.
        EVP_DigestFinal_ex(state->Context, value.data(), &length);
        std::string hex;
        for (unsigned i = 0; i < length; ++i) {
            // The high half goes first: 0x3F gives "3f", and a 16-byte MD5 becomes 32 characters.
            hex.push_back(kHex[value[i] >> 4]);
            hex.push_back(kHex[value[i] & 0xF]);
        }
        values.push_back({state->Kind, std::move(hex)});
    }
    return values;
}

std::vector<Digest> DigestsOf(ContentSource& source, std::span<const DigestKind> kinds)
{
    Digests digests(kinds);
    std::vector<std::uint8_t> piece(std::size_t{1} << 20);
    for (std::uint64_t at = 0; at < source.Size();) {
        const std::size_t read = source.Read(at, piece);
        // A read of nothing below Size() would leave `at` unchanged and the loop would never end.
        if (read == 0)
            break;
        digests.Update(std::span(piece.data(), read));
        at += read;
    }
    return digests.Finish();
}

} // namespace kestrine
