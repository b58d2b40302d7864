// A PDF file: the "%PDF-" header; "startxref" and "%%EOF" at the end; each
// cross-reference section startxref and the /Prev chain lead to, classic
// tables and cross-reference streams alike; and each object an in-use
// entry points to, which must be "N G obj" with the entry's number, parse
// to its "endobj", and, when it holds a stream, have "endstream" where its
// /Length ends and inflate cleanly when deflated (zlib's Adler-32 then
// vouches for its bytes). A file whose end is gone is walked object by
// object from the front instead, which still tells where it stops being
// right. A DCTDecode stream is a JPEG picture, checked by the JPEG check;
// streams in other filters, and unfiltered ones, are taken as their length
// says: only their bounds are checked.
#include "content/Checks.h"
#include "content/GaveUp.h"
#include "content/Inflate.h"
#include "content/PdfTokens.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace kestrine {

namespace {

// startxref, its offset and %%EOF are looked for in the last bytes: a
// writer puts nothing but an end of line after %%EOF.
constexpr std::uint64_t kTailBytes = 2048;
// A classic table's entry is 20 bytes; one a little short still parses.
constexpr std::uint64_t kMinEntryBytes = 18;
// Cross-reference sections followed through /Prev, at most.
constexpr std::size_t kMaxSections = 4096;
// An inflated cross-reference stream held in memory, at most.
constexpr std::uint64_t kMaxXrefStreamBytes = 64 * 1024 * 1024;
constexpr std::uint64_t kNowhere = ~std::uint64_t{0};

bool isKeyword(const PdfToken& t, std::string_view word) { return t.What == PdfToken::Kind::Keyword && t.Text == word; }

// What a check needs of a stream's or a trailer's dictionary.
struct Dict {
    std::optional<std::int64_t> Length;
    std::optional<std::int64_t> LengthObject; // /Length N 0 R
    bool Deflated = false;                    // /Filter /FlateDecode alone
    bool OtherFilter = false;
    bool Picture = false; // /Filter /DCTDecode alone: the data is a JPEG file
    std::optional<std::int64_t> Prev, XRefStm, Size;
    std::vector<std::int64_t> W, Index;
    std::int64_t Predictor = 1, Columns = 1;
};

struct Entry {
    std::uint64_t Offset = 0;
    std::int64_t Number = 0;
    std::uint64_t RowAt = 0; // where the cross-reference section says so
};

class PdfWalk {
public:
    PdfWalk(ContentSource& source, const CheckBudget& budget) : source_(source), tokens_(source), budget_(budget) {}
    Verdict Run();

private:
    void note(std::uint64_t at, std::string reason)
    {
        if (at < damageAt_) {
            damageAt_ = at;
            reason_ = std::move(reason);
        }
    }
    bool readDict(Dict& dict);
    bool readIntegers(std::vector<std::int64_t>& into);
    bool skipReferenceTail();
    std::optional<std::int64_t> resolveLength(std::int64_t number);
    std::optional<std::uint64_t> checkObject(std::uint64_t at, std::optional<std::int64_t> number,
                                             Dict* dictOut = nullptr, std::vector<std::uint8_t>* streamOut = nullptr);
    bool readSection(std::uint64_t at, std::vector<std::uint64_t>& next);
    bool readClassicTable(std::uint64_t at, std::vector<std::uint64_t>& next);
    bool readXrefStream(std::uint64_t at, std::vector<std::uint64_t>& next);
    Verdict walkFromFront();
    std::optional<std::uint64_t> findStartXref();

    ContentSource& source_;
    PdfTokens tokens_;
    const CheckBudget& budget_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::vector<Entry> entries_;
    std::map<std::int64_t, std::uint64_t> offsetOf_; // object number → offset, the newest section's
    std::uint64_t damageAt_ = kNowhere;
    std::string reason_;
    bool outOfTime_ = false;
};

bool PdfWalk::readIntegers(std::vector<std::int64_t>& into)
{
    for (;;) {
        const PdfToken t = tokens_.Next();
        if (t.What == PdfToken::Kind::ArrayClose)
            return true;
        if (!t.Integer || into.size() >= (1u << 20))
            return false;
        into.push_back(*t.Integer);
    }
}

// After an integer: consumes "G R" when they follow, making it a reference.
bool PdfWalk::skipReferenceTail()
{
    const std::uint64_t after = tokens_.Offset();
    if (tokens_.Next().Integer && isKeyword(tokens_.Next(), "R"))
        return true;
    tokens_.Seek(after);
    return false;
}

// Reads a dictionary's top level after its "<<", keeping the keys a check
// uses and skipping the values of all others.
bool PdfWalk::readDict(Dict& dict)
{
    for (;;) {
        const PdfToken key = tokens_.Next();
        if (key.What == PdfToken::Kind::DictClose)
            return true;
        if (key.What != PdfToken::Kind::Name)
            return false;
        const PdfToken value = tokens_.Next();
        if (value.Integer && skipReferenceTail()) {
            // "N G R": a reference to another object.
            if (key.Text == "Length")
                dict.LengthObject = value.Integer;
        } else if (key.Text == "Length" && value.Integer) {
            dict.Length = value.Integer;
        } else if (key.Text == "Filter" && value.What == PdfToken::Kind::Name) {
            dict.Deflated = value.Text == "FlateDecode";
            dict.Picture = value.Text == "DCTDecode";
            dict.OtherFilter = !dict.Deflated;
        } else if (key.Text == "Filter" && value.What == PdfToken::Kind::ArrayOpen) {
            int filters = 0;
            for (PdfToken f = tokens_.Next(); f.What != PdfToken::Kind::ArrayClose; f = tokens_.Next()) {
                if (f.What != PdfToken::Kind::Name)
                    return false;
                dict.Deflated = ++filters == 1 && f.Text == "FlateDecode";
            }
            dict.OtherFilter = filters > 1 || (filters == 1 && !dict.Deflated);
        } else if ((key.Text == "W" || key.Text == "Index") && value.What == PdfToken::Kind::ArrayOpen) {
            if (!readIntegers(key.Text == "W" ? dict.W : dict.Index))
                return false;
        } else if (key.Text == "Prev" && value.Integer) {
            dict.Prev = value.Integer;
        } else if (key.Text == "XRefStm" && value.Integer) {
            dict.XRefStm = value.Integer;
        } else if (key.Text == "Size" && value.Integer) {
            dict.Size = value.Integer;
        } else if (key.Text == "DecodeParms" && value.What == PdfToken::Kind::DictOpen) {
            for (PdfToken k = tokens_.Next(); k.What != PdfToken::Kind::DictClose; k = tokens_.Next()) {
                const PdfToken v = tokens_.Next();
                if (k.What != PdfToken::Kind::Name || !tokens_.SkipValue(v))
                    return false;
                if (v.Integer && skipReferenceTail())
                    continue;
                if (k.Text == "Predictor" && v.Integer)
                    dict.Predictor = *v.Integer;
                if (k.Text == "Columns" && v.Integer)
                    dict.Columns = *v.Integer;
            }
        } else if (!tokens_.SkipValue(value)) {
            return false;
        }
    }
}

// A stream's length kept in an object of its own: "N G obj 1234 endobj".
std::optional<std::int64_t> PdfWalk::resolveLength(std::int64_t number)
{
    const auto it = offsetOf_.find(number);
    if (it == offsetOf_.end() || it->second >= tokens_.Size())
        return std::nullopt;
    const std::uint64_t back = tokens_.Offset();
    tokens_.Seek(it->second);
    const PdfToken n = tokens_.Next(), g = tokens_.Next(), obj = tokens_.Next(), value = tokens_.Next();
    tokens_.Seek(back);
    if (n.Integer != number || !g.Integer || !isKeyword(obj, "obj"))
        return std::nullopt;
    return value.Integer;
}

// Checks the object at `at`, from "N G obj" to "endobj": the offset just
// past it, or nothing (the damage noted).
std::optional<std::uint64_t> PdfWalk::checkObject(std::uint64_t at, std::optional<std::int64_t> number, Dict* dictOut,
                                                  std::vector<std::uint8_t>* streamOut)
{
    tokens_.Seek(at);
    const PdfToken n = tokens_.Next(), g = tokens_.Next(), obj = tokens_.Next();
    if (n.At != at || !n.Integer || !g.Integer || !isKeyword(obj, "obj")) {
        note(at, "no object where one must begin");
        return std::nullopt;
    }
    if (number && n.Integer != number) {
        note(at, "another object than the cross-reference table says");
        return std::nullopt;
    }
    Dict dict;
    const PdfToken value = tokens_.Next();
    const bool parsed = value.What == PdfToken::Kind::DictOpen ? readDict(dict) : tokens_.SkipValue(value);
    if (!parsed) {
        note(at, "an object that does not parse");
        return std::nullopt;
    }
    PdfToken t = tokens_.Next();
    if (isKeyword(t, "stream")) {
        if (value.What != PdfToken::Kind::DictOpen || !tokens_.StreamLineEnd()) {
            note(at, "a stream that does not parse");
            return std::nullopt;
        }
        const std::uint64_t dataAt = tokens_.Offset();
        std::optional<std::int64_t> length = dict.Length;
        if (!length && dict.LengthObject)
            length = resolveLength(*dict.LengthObject);
        if (!length) {
            // No length to go by: the stream ends at the next "endstream".
            static constexpr std::string_view kEnd = "endstream";
            std::size_t matched = 0;
            std::uint8_t c = 0;
            SourceReader& reader = tokens_.Reader();
            while (matched < kEnd.size() && reader.Get(c))
                matched = c == static_cast<std::uint8_t>(kEnd[matched]) ? matched + 1 : (c == 'e' ? 1 : 0);
            if (matched < kEnd.size()) {
                note(at, "a stream without endstream");
                return std::nullopt;
            }
        } else {
            if (*length < 0 || static_cast<std::uint64_t>(*length) > tokens_.Size() - dataAt) {
                note(at, "a stream runs past the end");
                return std::nullopt;
            }
            const std::uint64_t bytes = static_cast<std::uint64_t>(*length);
            if (dict.Deflated) {
                const InflateResult inflated = InflateStretch(
                    source_, dataAt, bytes, DeflateWrapping::Zlib,
                    [&](std::span<const std::uint8_t> piece) {
                        if (streamOut == nullptr)
                            return true;
                        if (streamOut->size() + piece.size() > kMaxXrefStreamBytes)
                            return false;
                        streamOut->insert(streamOut->end(), piece.begin(), piece.end());
                        return true;
                    },
                    budget_);
                switch (inflated.Result) {
                case InflateResult::Outcome::Ended: break;
                case InflateResult::Outcome::OutOfTime: outOfTime_ = true; return std::nullopt;
                case InflateResult::Outcome::BadData:
                    note(inflated.ErrorAt, "bad deflate data in a stream");
                    return std::nullopt;
                case InflateResult::Outcome::BadCheck: note(at, "bad Adler-32 of a stream"); return std::nullopt;
                case InflateResult::Outcome::CutShort:
                case InflateResult::Outcome::SinkStopped: note(at, "a stream's data ends early"); return std::nullopt;
                }
            } else if (dict.Picture) {
                // A JPEG picture: its own check says whether its bytes are right.
                SliceSource picture(source_, dataAt, bytes);
                const Verdict verdict = CheckJpeg(picture, budget_);
                if (verdict.Kind == VerdictKind::Damaged) {
                    note(dataAt + verdict.DamagedAt, "a damaged JPEG picture (" + verdict.Reason + ")");
                    return std::nullopt;
                }
                if (budget_.Expired()) {
                    outOfTime_ = true;
                    return std::nullopt;
                }
            } else if (streamOut != nullptr && !dict.OtherFilter) {
                if (bytes > kMaxXrefStreamBytes) {
                    note(at, "a cross-reference stream too long to hold");
                    return std::nullopt;
                }
                streamOut->resize(static_cast<std::size_t>(bytes));
                source_.Read(dataAt, *streamOut);
            }
            tokens_.Seek(dataAt + bytes);
            if (!isKeyword(tokens_.Next(), "endstream")) {
                note(at, "no endstream where the stream's length ends");
                return std::nullopt;
            }
        }
        t = tokens_.Next();
    }
    if (!isKeyword(t, "endobj")) {
        note(at, "an object without endobj");
        return std::nullopt;
    }
    if (dictOut != nullptr)
        *dictOut = std::move(dict);
    return tokens_.Offset();
}

bool PdfWalk::readClassicTable(std::uint64_t at, std::vector<std::uint64_t>& next)
{
    tokens_.Seek(at);
    tokens_.Next(); // "xref"
    PdfToken t = tokens_.Next();
    std::vector<Entry> section;
    while (!isKeyword(t, "trailer")) {
        const PdfToken count = tokens_.Next();
        if (!t.Integer || !count.Integer || *t.Integer < 0 || *count.Integer < 0 ||
            static_cast<std::uint64_t>(*count.Integer) > (tokens_.Size() - tokens_.Offset()) / kMinEntryBytes) {
            note(t.At, "a cross-reference table that does not parse");
            return false;
        }
        for (std::int64_t i = 0; i < *count.Integer; ++i) {
            const PdfToken offset = tokens_.Next(), generation = tokens_.Next(), kind = tokens_.Next();
            if (!offset.Integer || !generation.Integer || *offset.Integer < 0 ||
                (!isKeyword(kind, "n") && !isKeyword(kind, "f"))) {
                note(offset.At, "a cross-reference table that does not parse");
                return false;
            }
            if (isKeyword(kind, "n"))
                section.push_back({static_cast<std::uint64_t>(*offset.Integer), *t.Integer + i, offset.At});
        }
        t = tokens_.Next();
    }
    Dict trailer;
    if (tokens_.Next().What != PdfToken::Kind::DictOpen || !readDict(trailer)) {
        note(t.At, "a trailer that does not parse");
        return false;
    }
    for (const Entry& e : section) {
        offsetOf_.try_emplace(e.Number, e.Offset);
        entries_.push_back(e);
    }
    // A hybrid file's cross-reference stream holds entries the table leaves out.
    for (const std::optional<std::int64_t>& more : {trailer.XRefStm, trailer.Prev})
        if (more)
            next.push_back(static_cast<std::uint64_t>(*more));
    return true;
}

// Reverses a PNG predictor (10-15) over rows of `columns` bytes, each row
// led by the byte that names its filter; false on a filter byte out of
// range or a partial row.
bool unpredict(std::vector<std::uint8_t>& data, std::size_t columns)
{
    const std::size_t stride = columns + 1;
    if (columns == 0 || data.size() % stride != 0)
        return false;
    std::vector<std::uint8_t> out, previous(columns, 0);
    out.reserve(data.size() / stride * columns);
    for (std::size_t row = 0; row < data.size(); row += stride) {
        const std::uint8_t filter = data[row];
        std::vector<std::uint8_t> line(data.begin() + static_cast<std::ptrdiff_t>(row + 1),
                                       data.begin() + static_cast<std::ptrdiff_t>(row + stride));
        for (std::size_t i = 0; i < columns; ++i) {
            const int left = i > 0 ? line[i - 1] : 0, up = previous[i], upLeft = i > 0 ? previous[i - 1] : 0;
            int add = 0;
            switch (filter) {
            case 0: break;
            case 1: add = left; break;
            case 2: add = up; break;
            case 3: add = (left + up) / 2; break;
            case 4: {
                const int p = left + up - upLeft, pa = std::abs(p - left), pb = std::abs(p - up),
                          pc = std::abs(p - upLeft);
                add = pa <= pb && pa <= pc ? left : (pb <= pc ? up : upLeft);
                break;
            }
            default: return false;
            }
            line[i] = static_cast<std::uint8_t>(line[i] + add);
        }
        out.insert(out.end(), line.begin(), line.end());
        previous = std::move(line);
    }
    data = std::move(out);
    return true;
}

bool PdfWalk::readXrefStream(std::uint64_t at, std::vector<std::uint64_t>& next)
{
    Dict dict;
    std::vector<std::uint8_t> rows;
    if (!checkObject(at, std::nullopt, &dict, &rows))
        return false;
    if (!dict.Deflated && dict.OtherFilter) {
        // Rows we cannot read: the stream's object was there, accept it.
        if (dict.Prev)
            next.push_back(static_cast<std::uint64_t>(*dict.Prev));
        return true;
    }
    const bool widthsGood = dict.W.size() == 3 &&
                            std::all_of(dict.W.begin(), dict.W.end(), [](std::int64_t w) { return w >= 0 && w <= 8; });
    if (!widthsGood || !dict.Size ||
        (dict.Predictor >= 10 &&
         !unpredict(rows, static_cast<std::size_t>(std::clamp<std::int64_t>(dict.Columns, 0, 1 << 16)))) ||
        (dict.Predictor > 1 && dict.Predictor < 10)) {
        note(at, "a cross-reference stream that does not parse");
        return false;
    }
    if (dict.Index.empty())
        dict.Index = {0, *dict.Size};
    const std::size_t rowBytes = static_cast<std::size_t>(dict.W[0] + dict.W[1] + dict.W[2]);
    auto field = [&](std::size_t from, std::int64_t width) {
        std::uint64_t value = 0;
        for (std::int64_t i = 0; i < width; ++i)
            value = (value << 8) | rows[from + static_cast<std::size_t>(i)];
        return value;
    };
    std::size_t row = 0;
    for (std::size_t i = 0; i + 1 < dict.Index.size(); i += 2) {
        for (std::int64_t k = 0; k < dict.Index[i + 1]; ++k, row += rowBytes) {
            if (rowBytes == 0 || row + rowBytes > rows.size()) {
                note(at, "a cross-reference stream shorter than its index");
                return false;
            }
            const std::uint64_t type = dict.W[0] == 0 ? 1 : field(row, dict.W[0]);
            if (type == 1) {
                const Entry e{field(row + static_cast<std::size_t>(dict.W[0]), dict.W[1]), dict.Index[i] + k, at};
                offsetOf_.try_emplace(e.Number, e.Offset);
                entries_.push_back(e);
            }
        }
    }
    if (dict.Prev)
        next.push_back(static_cast<std::uint64_t>(*dict.Prev));
    return true;
}

bool PdfWalk::readSection(std::uint64_t at, std::vector<std::uint64_t>& next)
{
    if (at >= tokens_.Size()) {
        note(tokens_.Size(), "a cross-reference section past the end");
        return false;
    }
    tokens_.Seek(at);
    const PdfToken t = tokens_.Next();
    if (t.At != at) {
        note(at, "no cross-reference section where one must begin");
        return false;
    }
    if (isKeyword(t, "xref"))
        return readClassicTable(at, next);
    if (t.Integer)
        return readXrefStream(at, next);
    note(at, "no cross-reference section where one must begin");
    return false;
}

// The offset after the last "startxref", when it and "%%EOF" close the file.
std::optional<std::uint64_t> PdfWalk::findStartXref()
{
    const std::uint64_t size = tokens_.Size();
    const std::uint64_t from = size > kTailBytes ? size - kTailBytes : 0;
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(size - from));
    if (source_.Read(from, tail) != tail.size())
        return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(tail.data()), tail.size());
    const std::size_t start = text.rfind("startxref");
    if (start == std::string_view::npos)
        return std::nullopt;
    tokens_.Seek(from + start);
    tokens_.Next();
    const PdfToken offset = tokens_.Next();
    const std::size_t eof = text.find("%%EOF", start);
    if (!offset.Integer || *offset.Integer < 0 || eof == std::string_view::npos || offset.At > from + eof)
        return std::nullopt;
    if (text.find_first_not_of(std::string_view("\r\n \t\0", 5), eof + 5) != std::string_view::npos)
        return std::nullopt;
    return static_cast<std::uint64_t>(*offset.Integer);
}

// Object after object from the header on, past any cross-reference table
// and trailer between them, for a file without its end.
Verdict PdfWalk::walkFromFront()
{
    tokens_.Seek(0);
    for (std::size_t count = 0;; ++count) {
        if (count % 64 == 0 && budget_.Expired())
            return GaveUp("PDF", started_);
        const PdfToken t = tokens_.Peek();
        std::vector<std::uint64_t> ignored;
        if (t.What == PdfToken::Kind::End) {
            note(t.At, "no startxref and %%EOF at the end");
        } else if (t.Integer) {
            if (checkObject(t.At, std::nullopt))
                continue;
        } else if (isKeyword(t, "xref")) {
            if (readClassicTable(t.At, ignored))
                continue;
        } else if (isKeyword(t, "startxref")) {
            tokens_.Next();
            if (tokens_.Next().Integer)
                continue;
            note(t.At, "startxref without an offset");
        } else {
            note(t.At, "neither an object nor a cross-reference section");
        }
        break;
    }
    if (outOfTime_)
        return GaveUp("PDF", started_);
    return DamagedAt("PDF", damageAt_, reason_);
}

Verdict PdfWalk::Run()
{
    std::array<std::uint8_t, 5> header{};
    if (source_.Read(0, header) != header.size() ||
        std::string_view(reinterpret_cast<const char*>(header.data()), 5) != "%PDF-")
        return DamagedAt("PDF", 0, "no %PDF- header");
    const std::optional<std::uint64_t> start = findStartXref();
    if (!start)
        return walkFromFront();

    std::vector<std::uint64_t> pending{*start};
    std::set<std::uint64_t> seen;
    while (!pending.empty() && seen.size() < kMaxSections) {
        if (budget_.Expired())
            return GaveUp("PDF", started_);
        const std::uint64_t at = pending.back();
        pending.pop_back();
        if (seen.insert(at).second)
            readSection(at, pending);
    }
    if (outOfTime_)
        return GaveUp("PDF", started_);

    // Each object once, in the order they lie, so that the first that fails
    // is the earliest damage among them.
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.Offset < b.Offset; });
    std::uint64_t last = kNowhere;
    for (const Entry& e : entries_) {
        if (e.Offset >= damageAt_)
            break;
        if (e.Offset == last)
            continue;
        last = e.Offset;
        if (budget_.Expired() || outOfTime_)
            return GaveUp("PDF", started_);
        if (e.Offset >= tokens_.Size()) {
            note(e.RowAt, "a cross-reference entry points past the end");
            break;
        }
        if (!checkObject(e.Offset, e.Number))
            break;
    }
    if (outOfTime_)
        return GaveUp("PDF", started_);
    if (damageAt_ != kNowhere)
        return DamagedAt("PDF", damageAt_, reason_);
    return Verified("PDF");
}

} // namespace

Verdict CheckPdf(ContentSource& source, const CheckBudget& budget) { return PdfWalk(source, budget).Run(); }

} // namespace kestrine
