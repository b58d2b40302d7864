// PDF's lexical level, read from a ContentSource: whitespace and comments
// skipped, and each token (a number, a name, a keyword, a string, the
// brackets of a dictionary or an array) told by its first bytes. Enough to
// walk objects and cross-reference sections; a token's text is kept only
// as far as a check needs it.
#pragma once

#include "content/SourceReader.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kestrine {

struct PdfToken {
    enum class Kind {
        End,        // the end of the file
        Number,     // an integer or real; Integer is set for an integer
        Name,       // "/Length" (Text holds "Length")
        Keyword,    // obj, endobj, stream, R, true, xref, ...
        String,     // a literal (...) or hex <...> string
        DictOpen,   // <<
        DictClose,  // >>
        ArrayOpen,  // [
        ArrayClose, // ]
        Bad,        // a byte no token begins with, or a string that never ends
    };
    Kind What = Kind::End;
    std::uint64_t At = 0;
    std::string Text;                    // names and keywords, the first 64 bytes
    std::optional<std::int64_t> Integer; // numbers without a fraction
};

class PdfTokens {
public:
    // A small buffer: the check hops from object to object, and each hop
    // refills it; a stream's data is read past it, not through it.
    explicit PdfTokens(ContentSource& source) : reader_(source, 16 * 1024) {}

    std::uint64_t Size() const { return reader_.Size(); }
    std::uint64_t Offset() const { return reader_.Offset(); }
    void Seek(std::uint64_t offset) { reader_.Seek(offset); }

    // The next token after whitespace and comments.
    PdfToken Next();
    // The next token, without consuming it.
    PdfToken Peek();
    // Skips one whole value: a dictionary or array with everything inside,
    // or a single token. False when it does not end inside the file.
    bool SkipValue(const PdfToken& first);
    // The end of line after the "stream" keyword: CR LF or LF (a lone CR
    // accepted too). False when neither follows.
    bool StreamLineEnd();

    SourceReader& Reader() { return reader_; }

private:
    void skipSpace();
    bool skipLiteralString();
    bool skipHexString();

    SourceReader reader_;
};

} // namespace kestrine
