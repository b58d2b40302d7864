#include "cli/LsCommand.h"

#include "cli/DirectoryPath.h"
#include "cli/ExitCodes.h"
#include "cli/ListingFields.h"
#include "cli/ListingRecords.h"
#include "volume/ChainRuns.h"
#include "volume/DirectoryTree.h"
#include "volume/RecoveryPlan.h"
#include "volume/RunsDigests.h"
#include "volume/TextEncoding.h"

#include <algorithm>

namespace kestrine::cli {

namespace {

// How far a walk goes for --recursive and --into-deleted.
Descend descendFor(bool recursive, bool intoDeleted)
{
    if (!recursive)
        return Descend::No;
    return intoDeleted ? Descend::IntoDeleted : Descend::Yes;
}

std::string longText(const std::u16string& name) { return EscapeField(Utf16ToUtf8(name)); }

// Display width of UTF-8 text: one column per code point.
std::size_t width(const std::string& utf8)
{
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// What --verify adds to a listing, one entry per row: the verdict, and
// with --hash each hash's hexadecimal value; empty for the rows they do not
// concern. Both are empty without --verify.
struct Checked {
    std::vector<std::string> verdicts;
    std::vector<std::vector<std::string>> hashes;
};

// Table headers of the hash columns: "MD5", "SHA1", "SHA256".
std::string hashHeader(DigestKind kind)
{
    std::string name = DigestName(kind);
    std::transform(name.begin(), name.end(), name.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
    return name;
}

void printTable(const std::vector<EntryRow>& rows, const Checked& checked, const std::vector<DigestKind>& kinds,
                std::ostream& out)
{
    using Cells = std::vector<std::string>;
    Cells header{"Short Name", "Name", "Size", "Cluster", "Modified", "Condition"};
    if (!checked.verdicts.empty()) {
        header.push_back("Verdict");
        for (DigestKind kind : kinds)
            header.push_back(hashHeader(kind));
    }
    const std::size_t columns = header.size();
    std::vector<Cells> lines{header};
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const EntryRow& row = rows[r];
        Cells cells{EscapeField(row.ShortText),
                    EscapeField(row.NameText()),
                    row.SizeText,
                    row.ClusterText,
                    row.Modified,
                    row.Condition};
        if (!checked.verdicts.empty()) {
            cells.push_back(checked.verdicts[r]);
            for (std::size_t k = 0; k < kinds.size(); ++k)
                cells.push_back(checked.hashes[r].empty() ? std::string() : checked.hashes[r][k]);
        }
        lines.push_back(std::move(cells));
    }
    std::vector<std::size_t> widths(columns);
    for (const Cells& cells : lines)
        for (std::size_t i = 0; i < columns; ++i)
            widths[i] = std::max(widths[i], width(cells[i]));

    constexpr bool rightAligned[] = {false, false, true, true, false, false};
    for (const Cells& cells : lines) {
        std::string line;
        for (std::size_t i = 0; i < columns; ++i) {
            const std::string pad(widths[i] - width(cells[i]), ' ');
            line += i < std::size(rightAligned) && rightAligned[i] ? pad + cells[i] : cells[i] + pad;
            if (i + 1 < columns)
                line += "  ";
        }
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << '\n';
    }
    out << rows.size() << " object(s)\n";
}

void printTsv(const std::string& dirPath, const std::vector<EntryRow>& rows, const Checked& checked,
              std::size_t hashColumns, const CodePage& codePage, std::ostream& out)
{
    // The dir column joins escaped components, so a '/' inside a name is
    // told apart from the separator.
    std::string dir;
    for (const std::string& component : SplitPath(dirPath))
        dir += "/" + EscapeField(DecodeToUtf8(codePage, component), Slash::Escape);
    if (dir.empty())
        dir = "/";
    // One buffer for the directory's lines, written at once.
    std::string lines;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const EntryRow& row = rows[r];
        if (row.Caption == kParentCaption)
            continue;
        lines.append(dir).append(1, '\t').append(KindName(row.Kind)).append(1, '\t');
        lines.append(EscapeField(row.ShortText)).append(1, '\t').append(longText(row.LongName)).append(1, '\t');
        lines.append(std::to_string(row.Data.Size)).append(1, '\t').append(row.ClusterText).append(1, '\t');
        lines.append(row.Modified).append(1, '\t').append(row.Condition).append(1, '\t');
        // Then the times in ISO 8601, local as FAT
        // keeps them, and whether the long name is whole.
        lines.append(IsoText(CreatedAt(row.Times), TimeDetail::Centisecond)).append(1, '\t');
        lines.append(IsoText(ModifiedAt(row.Times), TimeDetail::Second)).append(1, '\t');
        lines.append(IsoText(AccessedOn(row.Times), TimeDetail::Day)).append(1, '\t');
        lines.append(LongState(row)).append(1, '\t');
        // "yes" when the cluster column holds a first cluster inferred for
        // a deleted FAT32 entry whose high word was cleared.
        lines.append(row.Data.FirstClusterInferred ? "yes" : "");
        if (!checked.verdicts.empty())
            lines.append(1, '\t').append(EscapeField(checked.verdicts[r]));
        // After the verdict when there is one: the entry's address.
        lines.append(1, '\t').append(AddressText(row.Address));
        // Last, with --hash: each hash of a recoverable deleted file.
        for (std::size_t k = 0; k < hashColumns; ++k)
            lines.append(1, '\t').append(checked.hashes[r].empty() ? std::string() : checked.hashes[r][k]);
        lines.append(1, '\n');
    }
    out << lines;
}

// Prints each directory as the walk lists it; a directory that cannot be
// read is printed with what was read of it and reported on stderr, and
// the walk goes on.
class Lister final : public DirectoryTreeVisitor {
public:
    // `records` writes the machine-readable formats; null for the table and TSV.
    Lister(const LsOptions& options, const DirectoryRef& start, FAT& volume, std::ostream& out, std::ostream& err,
           RecordWriter* records, ListingFormat format, std::uint64_t volumeOffset)
        : options_(options), start_(start), codePage_(volume.ShortNameCodePage()), out_(out), err_(err),
          volume_(volume), claims_(volume), records_(records), format_(format), volumeOffset_(volumeOffset)
    {
        planning_.Claims = &claims_;
    }

    void Listed(const std::vector<PathStep>& path, const std::vector<EntryRow>& rows) override
    {
        print(WalkedPath(start_.Path, path), path, rows);
    }

    void Unreadable(const std::vector<PathStep>& path, const std::vector<EntryRow>& rows,
                    const EDiskAccess& failure) override
    {
        const std::string dir = WalkedPath(start_.Path, path);
        print(dir, path, rows); // what was listed before the failure stands
        report(dir + ": " + failure.Describe());
    }

    void TooDeep(const std::vector<PathStep>& path) override
    {
        stoppedDeep_ = true;
        report(WalkedPath(start_.Path, path) + ": " + TooDeepText());
    }

    // Said, not counted as a failure: the folder's row in its parent's
    // listing stands, and nothing of it was there to read.
    void Unopened(const std::vector<PathStep>& path, DeletedDirectoryState state) override
    {
        report(WalkedPath(start_.Path, path) + ": " + CannotOpenMessage(state));
    }

    bool stoppedDeep() const { return stoppedDeep_; }
    bool verifyFailed() const { return verifyFailed_; }

private:
    void print(const std::string& dir, const std::vector<PathStep>& path, const std::vector<EntryRow>& rows)
    {
        if (records_ != nullptr) {
            writeRecords(dir, path, rows);
            return;
        }
        const Checked checked = options_.verify ? check(dir, rows) : Checked{};
        if (format_ == ListingFormat::Tsv) {
            printTsv(dir, rows, checked, options_.hashes.size(), codePage_, out_);
            return;
        }
        if (options_.recursive)
            out_ << (printed_++ ? "\n" : "") << EscapeField(DecodeToUtf8(codePage_, dir)) << ":\n";
        printTable(rows, checked, options_.hashes, out_);
    }

    // Each recoverable deleted file's verdict, as its recovery would give
    // it, and its hashes; nothing for the other rows. A file whose clusters
    // cannot be read is reported, and the listing goes on.
    Checked check(const std::string& dir, const std::vector<EntryRow>& rows)
    {
        Checked checked{std::vector<std::string>(rows.size()), std::vector<std::vector<std::string>>(rows.size())};
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (rows[r].Kind != kDeletedFile || !CanRecover(rows[r]))
                continue;
            const std::optional<RecoveryPlan> plan = planOf(dir, rows[r]);
            checked.verdicts[r] = plan ? PlanText(*plan, planning_) : VerdictWord(VerdictKind::Unchecked);
            if (plan && !options_.hashes.empty())
                hash(dir, rows[r], *plan, checked.hashes[r]);
        }
        return checked;
    }

    // The hashes of a recoverable deleted file's bytes as its plan takes
    // them; none, reported, when its clusters cannot be read.
    void hash(const std::string& dir, const EntryRow& row, const RecoveryPlan& plan, std::vector<std::string>& into)
    {
        if (!plan.Refusal.empty())
            return; // nothing would be written: nothing to hash
        try {
            for (const Digest& digest : DigestsOfRuns(volume_, plan.Runs, row.Data.Size, options_.hashes))
                into.push_back(digest.Hex);
        } catch (const EDiskAccess& e) {
            verifyFailed_ = true;
            report(dir + (dir.ends_with('/') ? "" : "/") + row.ShortText + ": " + e.Describe());
        }
    }

    // A recoverable deleted file's plan, as its recovery makes it; nothing,
    // reported, when its clusters cannot be read.
    std::optional<RecoveryPlan> planOf(const std::string& dir, const EntryRow& row)
    {
        try {
            return PlanRecovery(volume_, row.Data, planning_);
        } catch (const EDiskAccess& e) {
            verifyFailed_ = true;
            report(dir + (dir.ends_with('/') ? "" : "/") + row.ShortText + ": " + e.Describe());
            return std::nullopt;
        }
    }

    // One record per entry. DFXML also gives each file the bytes it takes:
    // a live file's chain, a recoverable deleted file's planned runs.
    void writeRecords(const std::string& dir, const std::vector<PathStep>& path, const std::vector<EntryRow>& rows)
    {
        const std::string dirText = DecodeToUtf8(codePage_, dir);
        const std::string longDir = WalkedLongPath(start_.LongPath, path);
        for (const EntryRow& row : rows) {
            if (row.Caption == kParentCaption)
                continue;
            ListedEntry entry{row, dirText, longDir + "/" + LongComponent(row.LongName, row.CasedName), {}, {}, {}};
            const bool recoverable = row.Kind == kDeletedFile && CanRecover(row);
            std::optional<RecoveryPlan> plan;
            if (recoverable && (options_.verify || format_ == ListingFormat::Dfxml))
                plan = planOf(dir, row);
            if (options_.verify && recoverable)
                entry.Verdict = plan ? PlanText(*plan, planning_) : VerdictWord(VerdictKind::Unchecked);
            if (plan && !options_.hashes.empty()) {
                std::vector<std::string> values;
                hash(dir, row, *plan, values);
                for (std::size_t k = 0; k < values.size(); ++k)
                    entry.Hashes.emplace_back(DigestName(options_.hashes[k]), values[k]);
            }
            if (format_ == ListingFormat::Dfxml && !IsDirectoryKind(row.Kind))
                entry.ByteRuns = byteRuns(dir, row, plan);
            records_->Write(entry);
        }
    }

    std::vector<DfxmlByteRun> byteRuns(const std::string& dir, const EntryRow& row,
                                       const std::optional<RecoveryPlan>& plan)
    {
        ClusterRuns runs;
        if (plan) {
            runs = plan->Runs;
        } else if (row.Kind == kFile) {
            try {
                runs = ChainRuns(volume_, row.Data);
            } catch (const EDiskAccess& e) {
                verifyFailed_ = true;
                report(dir + (dir.ends_with('/') ? "" : "/") + row.ShortText + ": " + e.Describe());
            }
        }
        // Each run's bytes, the last cut at the file's size.
        std::vector<DfxmlByteRun> bytes;
        const std::uint64_t clusterBytes = volume_.BytesPerCluster();
        std::uint64_t fileOffset = 0;
        for (const ClusterRun& run : runs) {
            if (fileOffset >= row.Data.Size)
                break;
            const std::uint64_t length = std::min<std::uint64_t>(run.Count * clusterBytes, row.Data.Size - fileOffset);
            const std::uint64_t fsOffset = ClusterByteOffset(volume_, run.First);
            bytes.push_back({fileOffset, fsOffset, fsOffset + volumeOffset_, length});
            fileOffset += length;
        }
        return bytes;
    }

    // Said where it happens in the output, when both go to one terminal.
    void report(const std::string& text)
    {
        out_.flush();
        err_ << "kestrine-cli: " << options_.source << ": " << EscapeField(DecodeToUtf8(codePage_, text)) << '\n';
    }

    const LsOptions& options_;
    const DirectoryRef& start_;
    const CodePage& codePage_;
    std::ostream& out_;
    std::ostream& err_;
    FAT& volume_;
    DeletedClaims claims_; // gathered once, when a file first needs it
    PlanOptions planning_;
    RecordWriter* records_;
    ListingFormat format_;
    std::uint64_t volumeOffset_;
    int printed_ = 0;
    bool stoppedDeep_ = false;
    bool verifyFailed_ = false;
};

} // namespace

namespace {

// The format --format and --tsv ask for; a usage error when they disagree.
ListingFormat formatOf(const LsOptions& options)
{
    if (options.format.empty())
        return options.tsv ? ListingFormat::Tsv : ListingFormat::Table;
    const std::optional<ListingFormat> format = ListingFormatNamed(options.format);
    if (!format)
        throw CommandError{kExitUsage, "--format " + options.format +
                                           ": not a format; one of table, tsv, csv, json, bodyfile, dfxml"};
    if (options.tsv && *format != ListingFormat::Tsv)
        throw CommandError{kExitUsage, "--tsv is --format tsv; it does not go with --format " + options.format};
    return *format;
}

const char* fileSystemName(FatTypes type)
{
    switch (type) {
    case FatTypes::Fat12: return "fat12";
    case FatTypes::Fat16: return "fat16";
    case FatTypes::Fat32: return "fat32";
    case FatTypes::ExFat: return "exfat";
    }
    return "fat";
}

} // namespace

int RunLs(const LsOptions& options, std::ostream& out, std::ostream& err)
{
    const ListingFormat format = formatOf(options);
    const Expected<TimeZone, std::string> zone = TimeZone::Named(options.timezone);
    if (!zone)
        throw CommandError{kExitUsage, "--timezone " + options.timezone + ": " + zone.error()};

    std::uint64_t volumeOffset = 0;
    const std::unique_ptr<FAT> volume =
        MountSource(options.source, options.partition, err, options.codePage, &volumeOffset);
    volume->SetLostFoldersListed(options.lost);
    // The whole run is one operation: the directories of a recursive
    // listing share what was read ahead.
    const ReadAheadScope run(*volume);
    const DirectoryRef dir = ResolveDirectory(*volume, options.dir);
    if (format == ListingFormat::Tsv) {
        out << "dir\tkind\tshort\tlong\tsize\tcluster\tmodified\tcondition\tcreated\tmtime\taccessed\tlong_state"
               "\tcluster_inferred"
            << (options.verify ? "\tverdict" : "") << "\taddress";
        for (DigestKind kind : options.hashes)
            out << '\t' << DigestName(kind);
        out << '\n';
    }

    ListingContext context;
    context.Verify = options.verify;
    for (DigestKind kind : options.hashes)
        context.HashNames.push_back(DigestName(kind));
    context.Source = {options.source, options.commandLine};
    context.Volume = {volumeOffset, volume->BytesPerSector(), volume->BytesPerCluster(),
                      fileSystemName(volume->FatType())};
    const std::unique_ptr<RecordWriter> records = MakeRecordWriter(format, out, *zone, context);

    Lister lister(options, dir, *volume, out, err, records.get(), format, volumeOffset);
    const EntryFilter filter = options.deletedOnly ? EntryFilter::DeletedOnly : EntryFilter::All;
    const bool whole =
        WalkDirectoryTree(*volume, dir.At(), filter, descendFor(options.recursive, options.intoDeleted), lister);
    if (records)
        records->Finish();
    return whole && !lister.stoppedDeep() && !lister.verifyFailed() ? int{kExitDone} : int{kExitReadFailed};
}

} // namespace kestrine::cli
