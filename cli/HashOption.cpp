/*
 * Reads the --hash list and formats finished digests as text. HashKindsOption leaves parsing to
 * ParseDigestList and splits the list itself only after a failure, to name the bad word;
 * HashFields and ChecksumLine each build one output form.
 */
#include "cli/HashOption.h"

#include <CLI/CLI.hpp>

namespace kestrine::cli {

std::vector<DigestKind> HashKindsOption(const std::string& list)
{
    if (auto kinds = ParseDigestList(list))
        return *kinds;
    // Name the first word that is no hash, so the user sees what to mend.
    std::string_view rest = list;
    // For "md5,foo" the first pass takes "md5", which parses, and the second takes "foo" and
    // throws; without a comma, substr runs to the end.
    for (;;) {
        const std::size_t comma = rest.find(',');
        const std::string word(rest.substr(0, comma));
        if (!ParseDigestList(word))
            throw CLI::ValidationError("--hash", (word.empty() ? std::string("an empty name") : "\"" + word + "\"") +
                                                     " is no hash; give md5, sha1 or sha256, comma-separated");
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    // Reached when each word parses alone but the whole list does not.
    throw CLI::ValidationError("--hash", "\"" + list + "\" is no list of hashes");
}

std::string HashFields(const std::vector<Digest>& digests)
{
    std::string text;
    for (const Digest& digest : digests)
        text += (text.empty() ? "" : " ") + std::string(DigestName(digest.Kind)) + "=" + digest.Hex;
    return text;
}

std::string ChecksumLine(const Digest& digest, const std::string& name)
{
    std::string escaped;
    bool marked = false;
    for (char c : name) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            marked = true;
            break;
        case '\n':
            escaped += "\\n";
            marked = true;
            break;
        case '\r':
            escaped += "\\r";
            marked = true;
            break;
        default: escaped.push_back(c);
        }
    }
    // The name a\b comes out as \HEX, two spaces, then a\\b.
    return (marked ? "\\" : "") + digest.Hex + "  " + escaped;
}

} // namespace kestrine::cli
