/*
 * Turns a list of arguments into one deferred job and an exit code. RunCli builds a CLI11 app and
 * hands each add function the same empty Action. The callback of the parsed subcommand checks the
 * rules that span several options and stores a closure in it, which RunCli calls with the two
 * streams once parsing has succeeded. The option values live in shared objects that the closure
 * keeps alive, since the add functions have returned by then.
 */
#include "cli/Cli.h"

#include "cli/CatCommand.h"
#include "cli/ExitCodes.h"
#include "cli/HashOption.h"
#include "cli/ImageCommand.h"
#include "cli/InfoCommand.h"
#include "cli/LsCommand.h"
#include "cli/RecoverAllCommand.h"
#include "cli/RecoverCommand.h"
#include "cli/RecoverReport.h"
#include "cli/Source.h"
#include "volume/EntryAddress.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <unistd.h>

namespace kestrine::cli {

namespace {

// A command's parsed arguments turned into the work to do.
using Action = std::function<int(std::ostream& out, std::ostream& err)>;

// Written once for ls, recover and cat, so that --codepage reads the same in the help of each.
constexpr const char* kCodePageHelp =
    "The DOS code page the volume's 8.3 names were written in: 437 (the default), 850, 852, 866, 1252 ...";

constexpr const char* kPartitionHelp = "The partition of a SOURCE with a partition table (as info lists them); needed "
                                       "when it holds several FAT or exFAT ones";

// The other add functions follow the same pattern: bind options to shared storage, then register a
// callback that fills action. CLI11 runs the callback inside app.parse(), while RunCli's action is
// still in scope, so a reference to it will do; the stored closure holds its shared pointers by
// value.
void addInfo(CLI::App& app, Action& action)
{
    // CLI11 keeps a reference to this string and writes to it during parsing, after addInfo has
    // returned; a plain local would be gone by then.
    auto source = std::make_shared<std::string>();
    // 0 means that no partition was asked for. PositiveNumber tests only what the user types, so
    // --partition 0 is refused while this default stands.
    auto partition = std::make_shared<unsigned>(0);
    CLI::App* info =
        app.add_subcommand("info", "Print the partition table, if any, and the geometry of a FAT or exFAT volume");
    info->add_option("--partition", *partition, kPartitionHelp)->check(CLI::PositiveNumber);
    info->add_option("SOURCE", *source, "Disk image or block device")->required();
    info->callback([source, partition, &action] {
        action = [source, partition](std::ostream& out, std::ostream& err) {
            const OpenedSource opened = OpenSource(*source, *partition, err);
            // Without a partition table only the volume's own details are printed. With one, the
            // number of the opened partition follows the table, which tells the user what was
            // picked when --partition was not given.
            if (opened.table.Present()) {
                PrintPartitionTable(opened.table, out);
                out << "partition: " << opened.partition << '\n';
            }
            PrintVolumeInfo(*opened.volume, out);
            return int{kExitDone};
        };
    });
}

void addLs(CLI::App& app, Action& action, const std::vector<std::string>& args)
{
    auto options = std::make_shared<LsOptions>();
    CLI::App* ls = app.add_subcommand("ls", "List a directory with its deleted entries, as the window does");
    ls->add_flag("--deleted-only", options->deletedOnly, "Leave out live files (live directories stay)");
    ls->add_flag("--recursive", options->recursive, "Also list every live directory below DIR");
    // needs() looks the other option up by name right here and throws if it is not there yet, so
    // --recursive has to be added first.
    ls->add_flag("--into-deleted", options->intoDeleted,
                 "With --recursive: also the deleted directories below whose first cluster still holds them")
        ->needs("--recursive");
    ls->add_flag("--lost", options->lost,
                 "List $LOST at the root: the folders found in the data area that no folder leads to (after a "
                 "quick format, or an entry slot reused); reads the whole data area when $LOST is listed");
    ls->add_flag("--tsv", options->tsv, "Tab-separated output for scripts: the short form of --format tsv");
    ls->add_option("--format", options->format,
                   "table (the default), tsv, csv (RFC 4180), json (JSON Lines), bodyfile (TSK's body format 3, "
                   "for mactime; '|', '%' and control characters in names written as %XX) or dfxml (Digital "
                   "Forensics XML)")
        ->check(CLI::IsMember({"table", "tsv", "csv", "json", "bodyfile", "dfxml"}));
    ls->add_option("--timezone", options->timezone,
                   "The zone the volume's times were written in, an IANA name such as Europe/Berlin, or UTC (the "
                   "default); csv, json, bodyfile and dfxml give the times as moments in it");
    ls->add_flag("--verify", options->verify,
                 "Add a column with each recoverable deleted file's verdict: its clusters are read and checked by "
                 "type (slower)");
    auto hash = std::make_shared<std::string>();
    CLI::Option* hashOption =
        ls->add_option("--hash", *hash,
                       "With --verify: a column (field, the body file's MD5, DFXML's hashdigest) per hash of each "
                       "recoverable deleted file's bytes as recover writes them (md5, sha1 and/or sha256, "
                       "comma-separated)");
    ls->add_option("--partition", options->partition, kPartitionHelp)->check(CLI::PositiveNumber);
    ls->add_option("--codepage", options->codePage, kCodePageHelp)->check(CLI::PositiveNumber);
    // Positional arguments are filled in the order they are added: in "ls card.img /DOCS" the
    // first is SOURCE and the second DIR. Adding DIR first would swap them.
    ls->add_option("SOURCE", options->source, "Disk image or block device")->required();
    ls->add_option("DIR", options->dir, "Directory path from the root, e.g. /DOCS/OLD (default: the root)");
    // args is read only in this callback, while RunCli is still parsing; the action needs just
    // options, which by then carries the joined command line.
    ls->callback([options, hash, hashOption, &action, &args] {
        if (hashOption->count() > 0) {
            // Hashing reads each file's data, as the verdict does: both or neither.
            if (!options->verify)
                throw CLI::ValidationError("--hash", "goes with --verify: it reads the files' data as --verify does");
            options->hashes = HashKindsOption(*hash);
        }
        // As DFXML's <creator> records it.
        options->commandLine = "kestrine-cli";
        // Joined with single spaces: "ls", "--tsv" and "card.img" give "kestrine-cli ls --tsv
        // card.img".
        for (const std::string& arg : args)
            options->commandLine += " " + arg;
        action = [options](std::ostream& out, std::ostream& err) { return RunLs(*options, out, err); };
    });
}

// Registers recover, which works on one file, named by PATH or --address, or with --all on a whole
// directory. Rules that join several options are checked by hand in the callback; what it throws
// for them is a CLI::ParseError, so RunCli reports a usage error and action is never set.
void addRecover(CLI::App& app, Action& action, const std::vector<std::string>& args)
{
    auto options = std::make_shared<RecoverOptions>();
    CLI::App* recover = app.add_subcommand("recover", "Recover a deleted file, or with --all every recoverable one");
    recover->add_option("--output,-o", options->output,
                        "Where to write it: a file, an existing folder, or - for standard output (default: its name, "
                        "here); with --all the folder (created if missing)");
    recover->add_flag("--force", options->force, "Replace the output file if it exists");
    recover->add_option("--cluster", options->cluster, "The first cluster of the file, when several share its name");
    recover->add_option("--address", options->address,
                        "The deleted file at this address, DIRCLUSTER:SLOT as ls shows it (e.g. 2:17; a body "
                        "file's 2-17 too), instead of PATH");
    recover->add_flag("--all", options->all, "Every recoverable file of the directory PATH (default: the root)");
    recover->add_flag("--recursive", options->recursive, "With --all: the live directories below it too");
    recover->add_flag("--into-deleted", options->intoDeleted,
                      "With --all --recursive: also the deleted directories below, recreated under their names");
    recover->add_flag("--lost", options->lost,
                      "$LOST at the root, as ls --lost lists it: PATH may pass through it, and with --all "
                      "--recursive --into-deleted the lost folders' files are recovered under $LOST too");
    recover->add_flag("--plain", options->plain,
                      "Take the free clusters from the first one on, as they come, without searching for the "
                      "fragments of a file found damaged");
    recover->add_flag("--keep-going", options->keepGoing,
                      "Read past sectors that cannot be read: write zeros for them, name their byte ranges, and "
                      "exit with 6");
    // Both ends count: 1 and 3600 are accepted, 0 and 3601 refused.
    recover
        ->add_option("--search-seconds", options->searchSeconds,
                     "The outer limit on the fragment search's time for one file (default: 120); the search ends at "
                     "its work bound first on any but a very slow machine")
        ->check(CLI::Range(1, 3600));
    auto hash = std::make_shared<std::string>();
    CLI::Option* hashOption = recover->add_option(
        "--hash", *hash,
        "Hashes of each file written: md5, sha1 and/or sha256, comma-separated; for one file on stderr as "
        "md5sum/sha256sum print them, with --all at the end of each file's line");
    recover->add_option("--report", options->report,
                        "With --all: a record of every file attempted, written as the run goes; FILE.csv for CSV, "
                        "FILE.xml or FILE.dfxml for DFXML; never replaces an existing file");
    recover->add_option("--partition", options->partition, kPartitionHelp)->check(CLI::PositiveNumber);
    recover->add_option("--codepage", options->codePage, kCodePageHelp)->check(CLI::PositiveNumber);
    recover->add_option("SOURCE", options->source, "Disk image or block device")->required();
    // Not marked required(), because --address can stand in for it and --all without it means the
    // root; the callback asks for it in the remaining case.
    recover->add_option("PATH", options->path,
                        "The deleted file, e.g. /DOCS/Readme.txt or \\?EADME.TXT; with --all a directory");
    // The checks run from top to bottom, and the first one that fails is the one the user is told
    // about.
    recover->callback([options, hash, hashOption, &action, &args] {
        if (hashOption->count() > 0)
            options->hashes = HashKindsOption(*hash);
        // As a DFXML report's <creator> records it.
        options->commandLine = "kestrine-cli";
        for (const std::string& arg : args)
            options->commandLine += " " + arg;
        if (!options->report.empty() && !options->all)
            throw CLI::ValidationError("--report", "goes with --all");
        // Checking the file's ending here stops a bad report name before the recovery starts.
        if (!options->report.empty() && !ReportFormatOf(options->report))
            throw CLI::ValidationError("--report", options->report + ": name a .csv, .xml or .dfxml file");
        // ParseAddress is asked only whether the text is well formed; its result is dropped and
        // options->address goes on as text. Beside an address such as 2:17, a PATH, --all or
        // --cluster would name a second target, so each is refused.
        if (!options->address.empty()) {
            if (!ParseAddress(options->address))
                throw CLI::ValidationError("--address", options->address + " is not DIRCLUSTER:SLOT, e.g. 2:17");
            if (options->all || options->cluster || !options->path.empty())
                throw CLI::ValidationError("--address", "names one entry by itself; it takes no PATH, --all or "
                                                        "--cluster");
        }
        // "recover card.img" ends here, while "recover --all card.img" passes.
        if (!options->all && options->path.empty() && options->address.empty())
            throw CLI::RequiredError("PATH");
        if (options->recursive && !options->all)
            throw CLI::ValidationError("--recursive", "goes with --all");
        // --recursive without --all was refused just above, so testing --recursive covers both.
        if (options->intoDeleted && !options->recursive)
            throw CLI::ValidationError("--into-deleted", "goes with --all --recursive");
        if (options->all && (options->force || options->cluster))
            throw CLI::ValidationError("--all", "replaces nothing and takes no --force or --cluster");
        if (options->all && options->output == "-")
            throw CLI::ValidationError("--output", "- (standard output) takes one file, not --all");
        // Asks about the process's own standard error, not the err stream passed to the action. It
        // is false when standard error goes to a file or a pipe.
        options->progress = ::isatty(STDERR_FILENO) != 0;
        action = [options](std::ostream& out, std::ostream& err) {
            return options->all ? RunRecoverAll(*options, out, err) : RunRecover(*options, out, err);
        };
    });
}

// Registers cat. Exactly one of PATH and --address must be given: with neither, PATH is reported
// as missing; with both, --address is refused. --cluster picks among files that share a name, so
// it goes with PATH only.
void addCat(CLI::App& app, Action& action)
{
    auto options = std::make_shared<CatOptions>();
    CLI::App* cat = app.add_subcommand(
        "cat", "Write the bytes of a file, live or deleted, to standard output (a deleted one as recover -o - does)");
    cat->add_option("--cluster", options->cluster, "The first cluster of the file, when several share its name");
    cat->add_flag("--plain", options->plain,
                  "A deleted file: take the free clusters from the first one on, without the fragment search");
    cat->add_option("--search-seconds", options->searchSeconds,
                    "A deleted file: the outer limit on the fragment search's time (default: 120)")
        ->check(CLI::Range(1, 3600));
    cat->add_flag("--lost", options->lost, "$LOST at the root, as ls --lost lists it: PATH may pass through it");
    cat->add_flag("--keep-going", options->keepGoing,
                  "Read past sectors that cannot be read: write zeros for them, name their byte ranges, and exit "
                  "with 6");
    cat->add_option("--partition", options->partition, kPartitionHelp)->check(CLI::PositiveNumber);
    cat->add_option("--codepage", options->codePage, kCodePageHelp)->check(CLI::PositiveNumber);
    cat->add_option("SOURCE", options->source, "Disk image or block device")->required();
    cat->add_option("--address", options->address,
                    "The file's entry by its address, DIRCLUSTER:SLOT as ls lists it, instead of PATH");
    cat->add_option("PATH", options->path, "The file, e.g. /DOCS/Readme.txt or \\?EADME.TXT");
    cat->callback([options, &action] {
        if (options->address.empty() && options->path.empty())
            throw CLI::RequiredError("PATH");
        if (!options->address.empty() && (!options->path.empty() || options->cluster))
            throw CLI::ValidationError("--address", "names one entry by itself; it takes no PATH or --cluster");
        action = [options](std::ostream& out, std::ostream& err) { return RunCat(*options, out, err); };
    });
}

void addImage(CLI::App& app, Action& action)
{
    auto options = std::make_shared<ImageOptions>();
    CLI::App* image = app.add_subcommand(
        "image", "Copy a failing card or disk (or any SOURCE) into a raw image, reading around its bad sectors");
    image->add_option("--map", options->map,
                      "The ddrescue map of what was read (default: OUT.img.map); an existing one is gone on from");
    image->add_flag("--force", options->force, "Start an existing OUT.img afresh when it has no map");
    image->add_option("SOURCE", options->source, "Block device or disk image")->required();
    // Has to be added after SOURCE: the order decides which argument is read and which is written.
    image->add_option("OUT.img", options->image, "The raw image to write")->required();
    image->callback([options, &action] {
        options->progress = ::isatty(STDERR_FILENO) != 0;
        action = [options](std::ostream& out, std::ostream& err) { return RunImage(*options, out, err); };
    });
}

} // namespace

// Works in two stages, each with its own error handling: the first try covers parsing, the second
// the command's run. In the second, an exception other than the two types caught passes on to the
// caller.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    CLI::App app{
        "Kestrine: lists FAT12/16/32 and exFAT directories with their deleted entries and recovers deleted files.",
        "kestrine-cli"};
    app.footer(kExitCodeTable);
    app.set_version_flag("--version", std::string("kestrine-cli ") + KESTRINE_VERSION);
    app.require_subcommand(1);

    Action action;
    addInfo(app, action);
    addLs(app, action, args);
    addRecover(app, action, args);
    addCat(app, action);
    addImage(app, action);

    try {
        // parse() consumes the vector it is given, so it gets a copy, and args stays whole for the
        // command line that ls and recover record.
        std::vector<std::string> reversed(args.rbegin(), args.rend()); // CLI11 takes them last first
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // --help and --version arrive here as exceptions too: app.exit() prints their text and
        // returns 0, which becomes kExitDone. For an actual error it returns one of CLI11's own
        // numbers, folded into kExitUsage so that the caller sees only this program's codes.
        const int code = app.exit(e, out, err);
        return code == 0 ? int{kExitDone} : int{kExitUsage};
    }

    try {
        // Calling an empty std::function would throw std::bad_function_call, which neither handler
        // below catches.
        return action ? action(out, err) : int{kExitUsage};
    } catch (const CommandError& e) {
        // The exception brings its own exit code, as ResolveDirectory's does with
        // kExitNoSuchEntry.
        err << "kestrine-cli: " << e.message << '\n';
        return e.exitCode;
    } catch (const EDiskAccess& e) {
        err << "kestrine-cli: " << e.Describe() << '\n';
        return kExitReadFailed;
    }
}

} // namespace kestrine::cli
