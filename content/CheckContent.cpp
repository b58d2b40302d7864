/*
 * Sorts content by its first bytes and hands it to the check for that type. BeginsAs reads a short
 * head from the source, lets RecogniseType match it against the magics, and asks more evidence of
 * MP3; checkAs then turns the type string into a call. These strings link the steps, so a spelling
 * changed in one place must change in the others. When a name's type is given, the same check runs
 * first and the name is weighed only afterwards.
 */
#include "content/CheckContent.h"

#include "content/Checks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace kestrine {

namespace {

// The size test comes first, so a head too short for the magic is no match and std::equal stays in
// bounds. Both sides are compared as unsigned bytes: where char is signed, 0x89 in the magic would
// otherwise be negative and never equal the byte read.
bool startsWith(std::span<const std::uint8_t> head, std::string_view magic, std::size_t at = 0)
{
    return head.size() >= at + magic.size() &&
           std::equal(magic.begin(), magic.end(), head.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

} // namespace

std::string RecogniseType(std::span<const std::uint8_t> head)
{
    if (head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return "JPEG";
    if (startsWith(head, "\x89PNG\r\n\x1A\n"))
        return "PNG";
    if (startsWith(head, "GIF87a") || startsWith(head, "GIF89a"))
        return "GIF";
    if (startsWith(head, "PK\x03\x04") || startsWith(head, "PK\x05\x06"))
        return "ZIP";
    if (startsWith(head, "%PDF-"))
        return "PDF";
    // An MP4 box starts with its four-byte size, so the box name is looked for at byte 4 and needs
    // a head of eight bytes.
    if (startsWith(head, "ftyp", 4))
        return "MP4";
    // An ID3v2 tag, or an MPEG audio frame's 11 sync bits.
    if (startsWith(head, "ID3") || (head.size() >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0))
        return "MP3";
    return {};
}

std::string TypeForExtension(std::string_view extension)
{
    std::string lower(extension);
    // Taken as unsigned char because std::tolower is undefined for negative values other than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    struct Suggestion {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr std::array kSuggestions{
        Suggestion{"jpg", "JPEG"},  Suggestion{"jpeg", "JPEG"}, Suggestion{"jpe", "JPEG"}, Suggestion{"jfif", "JPEG"},
        Suggestion{"png", "PNG"},   Suggestion{"gif", "GIF"},   Suggestion{"zip", "ZIP"},  Suggestion{"docx", "ZIP"},
        Suggestion{"xlsx", "ZIP"},  Suggestion{"pptx", "ZIP"},  Suggestion{"odt", "ZIP"},  Suggestion{"ods", "ZIP"},
        Suggestion{"odp", "ZIP"},   Suggestion{"epub", "ZIP"},  Suggestion{"jar", "ZIP"},  Suggestion{"apk", "ZIP"},
        Suggestion{"pdf", "PDF"},   Suggestion{"mp4", "MP4"},   Suggestion{"m4v", "MP4"},  Suggestion{"m4a", "MP4"},
        Suggestion{"mov", "MP4"},   Suggestion{"3gp", "MP4"},   Suggestion{"mp3", "MP3"},  Suggestion{"txt", "text"},
        Suggestion{"csv", "text"},  Suggestion{"log", "text"},  Suggestion{"ini", "text"}, Suggestion{"htm", "text"},
        Suggestion{"html", "text"}, Suggestion{"xml", "text"},  Suggestion{"md", "text"},  Suggestion{"json", "text"},
    };
    for (const Suggestion& suggestion : kSuggestions)
        if (suggestion.extension == lower)
            return std::string(suggestion.type);
    return {};
}

namespace {

Verdict checkAs(const std::string& type, ContentSource& source, const CheckBudget& budget)
{
    if (type == "JPEG")
        return CheckJpeg(source, budget);
    if (type == "PNG")
        return CheckPng(source, budget);
    if (type == "GIF")
        return CheckGif(source, budget);
    if (type == "ZIP")
        return CheckZip(source, budget);
    if (type == "PDF")
        return CheckPdf(source, budget);
    if (type == "MP4")
        return CheckMp4(source, budget);
    if (type == "MP3")
        return CheckMp3(source, budget);
    // An empty type lands here, so content that matched no magic is still tried as text.
    return CheckText(source, budget);
}

} // namespace

std::string BeginsAs(ContentSource& source)
{
    std::array<std::uint8_t, 16> head{};
    // The longest match in RecogniseType ends at byte 8, so 16 bytes are enough; only the `got`
    // bytes read are passed on, not the zeros after them.
    const std::size_t got = source.Size() == 0 ? 0 : source.Read(0, head);
    std::string type = RecogniseType(std::span<const std::uint8_t>(head.data(), got));
    if (type == "MP3" && !BeginsAsMp3(source))
        type.clear();
    return type;
}

Verdict CheckContent(ContentSource& source, const CheckBudget& budget)
{
    return checkAs(BeginsAs(source), source, budget);
}

Verdict CheckContent(ContentSource& source, const CheckBudget& budget, std::string_view namedType)
{
    const std::string type = BeginsAs(source);
    Verdict verdict = checkAs(type, source, budget);
    // A name that agrees with the bytes keeps even a damaged verdict, with the offset the check
    // found.
    if (namedType.empty() || namedType == "text" || type == namedType || source.Size() == 0)
        return verdict;
    // A whole file of another type that its check accepts was only named
    // for the wrong type; anything else under a photo's or an archive's
    // name is another file's bytes.
    if (verdict.IsVerified() && verdict.Type != "text")
        return verdict;
    return DamagedAt({}, 0, "the name says " + std::string(namedType) + "; it does not begin as one");
}

} // namespace kestrine
