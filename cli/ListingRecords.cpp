#include "cli/ListingRecords.h"

#include "cli/ListingFields.h"
#include "cli/Utf8.h"
#include "platform/output/FileTimes.h"
#include "volume/TextEncoding.h"

#include <cstdio>
#include <cstring>

namespace kestrine::cli {

std::optional<ListingFormat> ListingFormatNamed(const std::string& name)
{
    static const std::pair<const char*, ListingFormat> names[] = {
        {"table", ListingFormat::Table}, {"tsv", ListingFormat::Tsv},           {"csv", ListingFormat::Csv},
        {"json", ListingFormat::Json},   {"bodyfile", ListingFormat::Bodyfile}, {"dfxml", ListingFormat::Dfxml}};
    for (const auto& [text, format] : names)
        if (name == text)
            return format;
    return std::nullopt;
}

std::string CsvField(const std::string& raw)
{
    // A spreadsheet takes a cell that begins with one of these for a
    // formula; a name on a volume is anyone's to choose.
    const bool formula = !raw.empty() && raw.front() != '\0' && std::strchr("=+-@\t\r", raw.front()) != nullptr;
    const std::string text = formula ? "'" + raw : raw;
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

std::string JsonString(const std::string& utf8)
{
    std::string out = "\"";
    ForEachCharacter(utf8, [&out](char32_t code, std::string_view bytes) {
        switch (code) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (code < 0x20 || code == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(code));
                out += escaped;
            } else {
                out.append(bytes);
            }
        }
    });
    return out + '"';
}

std::string BodyfileName(const std::string& utf8)
{
    std::string out;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        char escaped[8];
        if (byte == '|' || byte == '%') {
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out += escaped;
        } else if (byte < 0x20 || byte == 0x7F || byte == '\\') {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// The moment a time of the entry names: an exFAT time that records its UTC
// offset names one moment whatever --timezone says, shown at that offset as
// its clocks showed it; a time without one (all of FAT's) is read in the
// zone. Nothing when the zone cannot place it.
std::optional<ZonedMoment> momentOf(const TimeZone& zone, const FatDateTime& local)
{
    if (const std::optional<std::int64_t> exact = RecordedUtcSeconds(local))
        return ZonedMoment{*exact, *local.UtcOffsetMinutes * 60};
    return zone.MomentOf(local);
}

// A time of the entry as ISO 8601 with its offset; empty when the entry
// holds none (or the zone cannot place it).
std::string zoned(const TimeZone& zone, const std::optional<FatDateTime>& local, bool hundredths)
{
    if (!local)
        return {};
    const std::optional<ZonedMoment> moment = momentOf(zone, *local);
    if (!moment)
        return {};
    return IsoZonedText(*moment, hundredths ? std::optional<int>(local->Centisecond) : std::nullopt);
}

// Unix seconds of a time; 0 (as fls writes it) for none.
std::int64_t unixSeconds(const TimeZone& zone, const std::optional<FatDateTime>& local)
{
    if (!local)
        return 0;
    const std::optional<ZonedMoment> moment = momentOf(zone, *local);
    return moment ? moment->UnixSeconds : 0;
}

// The fields CSV and JSON share, in their order: the TSV's, the verdict
// with --verify, the long path, the address, and with --hash a field per
// hash (empty for the entries not hashed). Each is text, or a number
// or a flag that JSON writes bare.
struct Field {
    const char* name;
    std::string text;
    enum { Text, Number, Flag, TimeOrNull } kind = Text;
};

std::vector<Field> fieldsOf(const ListedEntry& entry, const TimeZone& zone, const ListingContext& context)
{
    const EntryRow& row = entry.Row;
    std::vector<Field> fields{
        {"dir", entry.Dir},
        {"kind", KindName(row.Kind)},
        {"short", row.ShortText},
        {"long", Utf16ToUtf8(row.LongName)},
        {"size", std::to_string(row.Data.Size), Field::Number},
        {"cluster", std::to_string(row.Data.FirstCluster), Field::Number},
        {"modified", row.Modified},
        {"condition", row.Condition},
        {"created", zoned(zone, CreatedAt(row.Times), true), Field::TimeOrNull},
        {"mtime", zoned(zone, ModifiedAt(row.Times), false), Field::TimeOrNull},
        {"accessed", IsoText(AccessedOn(row.Times), TimeDetail::Day), Field::TimeOrNull},
        {"long_state", LongState(row)},
        {"cluster_inferred", row.Data.FirstClusterInferred ? "true" : "false", Field::Flag},
    };
    if (context.Verify)
        fields.push_back({"verdict", entry.Verdict});
    fields.push_back({"path", entry.LongPath});
    fields.push_back({"address", AddressText(row.Address)});
    for (const std::string& name : context.HashNames) {
        std::string value;
        for (const auto& [kind, hex] : entry.Hashes)
            if (kind == name)
                value = hex;
        fields.push_back({name.c_str(), value});
    }
    return fields;
}

class CsvWriter final : public RecordWriter {
public:
    CsvWriter(std::ostream& out, const TimeZone& zone, const ListingContext& context)
        : out_(out), zone_(zone), context_(context)
    {
        // The header names the fields a record of this run has.
        const EntryRow none;
        const ListedEntry sample{none, {}, {}, {}, {}, {}};
        std::string line;
        for (const Field& field : fieldsOf(sample, zone_, context_))
            line.append(line.empty() ? "" : ",").append(field.name);
        out_ << line << "\r\n";
    }

    void Write(const ListedEntry& entry) override
    {
        std::string line;
        bool first = true;
        for (const Field& field : fieldsOf(entry, zone_, context_)) {
            // A flag as the TSV writes it: "yes" or nothing.
            const std::string text = field.kind != Field::Flag ? field.text : field.text == "true" ? "yes" : "";
            line.append(first ? "" : ",").append(CsvField(text));
            first = false;
        }
        out_ << line << "\r\n";
    }

private:
    std::ostream& out_;
    const TimeZone& zone_;
    const ListingContext& context_;
};

class JsonWriter final : public RecordWriter {
public:
    JsonWriter(std::ostream& out, const TimeZone& zone, const ListingContext& context)
        : out_(out), zone_(zone), context_(context)
    {
    }

    void Write(const ListedEntry& entry) override
    {
        std::string line = "{";
        for (const Field& field : fieldsOf(entry, zone_, context_)) {
            line.append(line.size() > 1 ? "," : "").append(JsonString(field.name)).append(":");
            if (field.kind == Field::Number || field.kind == Field::Flag)
                line.append(field.text);
            else if (field.kind == Field::TimeOrNull && field.text.empty())
                line.append("null");
            else
                line.append(JsonString(field.text));
        }
        out_ << line << "}\n";
    }

private:
    std::ostream& out_;
    const TimeZone& zone_;
    const ListingContext& context_;
};

// MD5|name|inode|mode_as_string|UID|GID|size|atime|mtime|ctime|crtime, as
// fls -m writes it for FAT: the inode is the address as "2-17" (mactime
// takes digits and dashes only), a deleted entry's name ends in " (deleted)",
// the mode is TSK's (write bits gone for a read-only entry), FAT has no
// owner and no change time (0), FAT's access time is the day's midnight
// (exFAT's has its time of day). exFAT's times are 10 ms finer than the
// two seconds fls takes of them, so an odd second here may be one less there.
class BodyfileWriter final : public RecordWriter {
public:
    BodyfileWriter(std::ostream& out, const TimeZone& zone) : out_(out), zone_(zone) {}

    void Write(const ListedEntry& entry) override
    {
        const EntryRow& row = entry.Row;
        std::string md5 = "0";
        for (const auto& [kind, digest] : entry.Hashes)
            if (kind == "md5")
                md5 = digest;
        const bool readOnly = (row.Attributes & 0x01) != 0;
        std::string mode = IsDirectoryKind(row.Kind) ? "d/d" : "r/r";
        mode += readOnly ? "r-xr-xr-x" : "rwxrwxrwx";
        std::string line = md5 + "|" + BodyfileName(entry.LongPath + (IsDeletedKind(row.Kind) ? " (deleted)" : ""));
        line += "|" + AddressText(row.Address, '-') + "|" + mode + "|0|0|" + std::to_string(row.Data.Size);
        line += "|" + std::to_string(unixSeconds(zone_, AccessedOn(row.Times)));
        line += "|" + std::to_string(unixSeconds(zone_, ModifiedAt(row.Times)));
        line += "|0|" + std::to_string(unixSeconds(zone_, CreatedAt(row.Times)));
        out_ << line << '\n';
    }

private:
    std::ostream& out_;
    const TimeZone& zone_;
};

class DfxmlRecordWriter final : public RecordWriter {
public:
    DfxmlRecordWriter(std::ostream& out, const TimeZone& zone, const ListingContext& context)
        : xml_(out, context.Source), zone_(zone)
    {
        xml_.BeginVolume(context.Volume);
    }

    void Write(const ListedEntry& entry) override
    {
        const EntryRow& row = entry.Row;
        DfxmlFileObject file;
        file.Filename = entry.LongPath;
        file.Size = row.Data.Size;
        file.Allocated = !IsDeletedKind(row.Kind);
        file.Inode = AddressText(row.Address);
        file.NameType = IsDirectoryKind(row.Kind) ? 'd' : 'r';
        file.Mtime = zoned(zone_, ModifiedAt(row.Times), false);
        file.Crtime = zoned(zone_, CreatedAt(row.Times), true);
        file.Atime = zoned(zone_, AccessedOn(row.Times), false);
        file.ByteRuns = entry.ByteRuns;
        file.Hashes = entry.Hashes;
        xml_.Write(file);
    }

    void Finish() override { xml_.Finish(); }

private:
    DfxmlWriter xml_;
    const TimeZone& zone_;
};

} // namespace

std::unique_ptr<RecordWriter> MakeRecordWriter(ListingFormat format, std::ostream& out, const TimeZone& zone,
                                               const ListingContext& context)
{
    switch (format) {
    case ListingFormat::Csv: return std::make_unique<CsvWriter>(out, zone, context);
    case ListingFormat::Json: return std::make_unique<JsonWriter>(out, zone, context);
    case ListingFormat::Bodyfile: return std::make_unique<BodyfileWriter>(out, zone);
    case ListingFormat::Dfxml: return std::make_unique<DfxmlRecordWriter>(out, zone, context);
    case ListingFormat::Table:
    case ListingFormat::Tsv: break;
    }
    return nullptr;
}

} // namespace kestrine::cli
