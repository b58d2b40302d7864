// A JPEG is checked by entropy-decoding every coefficient of every scan with
// libjpeg-turbo (jpeg_read_coefficients: no inverse DCT, no colour
// conversion, so a check costs a fraction of a full decode) up to the end
// marker. libjpeg's warnings about corrupt data count as damage as much as
// its errors: a JPEG whose tail is another file's bytes often only warns
// ("premature end of data segment", "extraneous bytes before marker").
//
// Huffman-coded garbage often decodes without complaint, and libjpeg would
// only notice at the end of the scan. So the decoded coefficients are also
// held to what an 8-bit picture can produce: a DCT coefficient times its
// quantiser lies within ±1024 for DC and ±2048 for AC. The first row of
// blocks that breaks this, before libjpeg's first complaint, is where the
// damage is.
//
// The coefficient arrays are our own, handed to libjpeg through its memory
// manager's virtual-array methods: a single-scan picture (baseline,
// restart markers, arithmetic coding) is decoded row after row, so it is
// held one iMCU row at a time and each row is checked as the decoder moves
// on, which ends the decode at the damage. A multi-scan picture
// (progressive) revisits every row in each scan and is held whole: 36 MB
// for 12 megapixels. The memory comes from a scratch, the caller's when it
// checks one file many times (the fragment search), so that it is faulted
// in once and not on every check: fresh memory cost more than the decode.
// Each row is cleared as the first scan reaches it, so a check that stops
// early clears no more than it used, and memory left by an earlier check
// is never read.
//
// What follows the end marker must be another JPEG stream (a second picture
// of a multi-picture file, as phones write), checked the same way, or
// nothing: the size is the directory entry's, so other bytes there came
// from clusters that were not this file's.
#include "content/CheckScratch.h"
#include "content/Checks.h"
#include "content/GaveUp.h"
#include "content/SourceReader.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <vector>

namespace kestrine {

namespace {

constexpr std::uint64_t kNowhere = std::numeric_limits<std::uint64_t>::max();
// A progressive picture's coefficients are held whole; beyond this the
// picture is left unchecked rather than the machine's memory spent.
constexpr long kMemoryLimit = 1L << 30;
// The pictures one file may hold one after another.
constexpr int kMaxStreams = 16;

struct Band;

enum class Outcome { Decoded, Damaged, TooLarge, Unsupported, OutOfTime, ReadFailed };

// Everything libjpeg's callbacks reach, through client_data. It stays a
// plain struct: libjpeg leaves its callbacks by longjmp, which must not
// skip a destructor.
struct Session {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    jpeg_source_mgr source;
    jpeg_progress_mgr progress;
    std::jmp_buf escape;
    SourceReader* reader;
    const CheckBudget* budget;
    Outcome outcome;
    std::uint64_t damagedAt;
    char message[JMSG_LENGTH_MAX];
    std::exception_ptr* readFailure;
    // The source offset where each iMCU row's data starts (its first scan).
    std::vector<std::uint64_t>* rowStarts;
    // The coefficient arrays exist (the decode loop has begun), and have
    // been looked at.
    bool decoding;
    bool rowsChecked;
    // The picture's coefficients, one band per component, and libjpeg's
    // own way of realising arrays, which still serves any others.
    std::vector<Band>* bands;
    CheckScratch* scratch;
    void (*realizeArrays)(j_common_ptr);
};

constexpr JDIMENSION kNoBand = std::numeric_limits<JDIMENSION>::max();

// One component's coefficients: one iMCU row of blocks at a time (its
// vertical sampling factor in block rows), or the whole picture.
struct Band {
    int component;
    JDIMENSION blocksPerRow;
    JDIMENSION rows;     // of the whole picture
    JDIMENSION bandRows; // the rows of one iMCU row
    bool whole;          // all rows held, from row 0
    JDIMENSION start;    // the first block row held, or kNoBand
    JBLOCK* blocks;      // the scratch's
    // Whole: the rows from 0 that have been cleared, and so hold this
    // check's coefficients; the rest hold what an earlier check left.
    JDIMENSION cleared;
    std::vector<JBLOCKROW> rowPointers;

    JDIMENSION HeldRows() const { return whole ? rows : bandRows; }
};

Session& SessionOf(j_common_ptr info) { return *static_cast<Session*>(info->client_data); }

std::uint64_t Consumed(Session& session) { return session.reader->Offset() - session.source.bytes_in_buffer; }

[[noreturn]] void Leave(Session& session, Outcome outcome)
{
    session.outcome = outcome;
    std::longjmp(session.escape, 1);
}

[[noreturn]] void OnError(j_common_ptr info)
{
    Session& session = SessionOf(info);
    session.damagedAt = Consumed(session);
    (*info->err->format_message)(info, session.message);
    const int code = info->err->msg_code;
    const bool tooLarge = code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE || code == JERR_WIDTH_OVERFLOW ||
                          code == JERR_IMAGE_TOO_BIG;
    // 12-bit and lossless JPEGs are sound files that this build of
    // libjpeg-turbo does not decode.
    const bool unsupported = code == JERR_BAD_PRECISION || code == JERR_SOF_UNSUPPORTED;
    Leave(session, tooLarge ? Outcome::TooLarge : unsupported ? Outcome::Unsupported : Outcome::Damaged);
}

// A warning (level -1) is corrupt data found and stepped over: damage.
// Trace messages (levels 0 and up) are ignored; nothing is ever printed.
void OnMessage(j_common_ptr info, int level)
{
    if (level < 0)
        OnError(info);
}

void PrintNothing(j_common_ptr) {}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr info)
{
    Session& session = SessionOf(reinterpret_cast<j_common_ptr>(info));
    std::span<const std::uint8_t> piece;
    bool failed = false;
    try {
        piece = session.reader->TakeUpTo(std::numeric_limits<std::size_t>::max());
    } catch (...) {
        *session.readFailure = std::current_exception();
        failed = true;
    }
    if (failed)
        Leave(session, Outcome::ReadFailed);
    if (piece.empty()) {
        // The file ends before the end marker.
        session.source.next_input_byte = nullptr;
        session.source.bytes_in_buffer = 0;
        WARNMS(info, JWRN_JPEG_EOF);
    }
    session.source.next_input_byte = piece.data();
    session.source.bytes_in_buffer = piece.size();
    return TRUE;
}

void SkipInput(j_decompress_ptr info, long count)
{
    Session& session = SessionOf(reinterpret_cast<j_common_ptr>(info));
    if (count <= 0)
        return;
    const auto skip = static_cast<std::uint64_t>(count);
    if (skip <= session.source.bytes_in_buffer) {
        session.source.next_input_byte += skip;
        session.source.bytes_in_buffer -= skip;
        return;
    }
    const std::uint64_t beyond = skip - session.source.bytes_in_buffer;
    session.source.bytes_in_buffer = 0;
    if (!session.reader->Skip(beyond))
        session.reader->Seek(session.reader->Size()); // the next fill meets the end
}

void OnProgress(j_common_ptr common)
{
    Session& session = SessionOf(common);
    if (session.budget->Expired())
        Leave(session, Outcome::OutOfTime);
    const auto& info = *reinterpret_cast<j_decompress_ptr>(common);
    session.decoding = true;
    std::vector<std::uint64_t>& starts = *session.rowStarts;
    if (starts.empty())
        starts.assign(info.total_iMCU_rows + 1, kNowhere);
    if (info.input_iMCU_row < starts.size() && starts[info.input_iMCU_row] == kNowhere)
        starts[info.input_iMCU_row] = Consumed(session);
}

// How far each quantised coefficient of a block may reach in an 8-bit
// picture: a DCT coefficient lies within ±1024 for DC and ±2048 for AC, and
// the quantised value times its quantiser within a quantiser's worth more
// for rounding.
struct Reach {
    std::array<std::uint16_t, DCTSIZE2> limit;

    explicit Reach(const JQUANT_TBL& table)
    {
        for (int k = 0; k < DCTSIZE2; ++k) {
            const int quantiser = std::max<int>(table.quantval[k], 1);
            limit[k] = static_cast<std::uint16_t>(((k == 0 ? 1024 : 2048) + quantiser) / quantiser);
        }
    }

    // True when a coefficient of `block` lies beyond its reach. Branch-free
    // over the 64, so that the compiler can do them eight at a time:
    // -limit <= c <= limit exactly when c + limit, as 16 bits unsigned, is
    // at most twice the limit.
    bool Exceeded(const JCOEF* block) const
    {
        unsigned bad = 0;
        for (int k = 0; k < DCTSIZE2; ++k)
            bad |= static_cast<std::uint16_t>(static_cast<std::uint16_t>(block[k]) + limit[k]) >
                   static_cast<std::uint16_t>(2 * limit[k]);
        return bad != 0;
    }

    bool DcExceeded(const JCOEF* block) const
    {
        return static_cast<std::uint16_t>(static_cast<std::uint16_t>(block[0]) + limit[0]) >
               static_cast<std::uint16_t>(2 * limit[0]);
    }
};

// Makes iMCU row `row` the damage when it comes before the damage found so
// far.
void DamageAtRow(Session& session, std::size_t row)
{
    const std::vector<std::uint64_t>& starts = *session.rowStarts;
    const std::uint64_t at = row < starts.size() ? starts[row] : 0;
    if (session.outcome == Outcome::Damaged && at >= session.damagedAt)
        return;
    session.damagedAt = at;
    std::snprintf(session.message, sizeof session.message, "coefficients out of range");
    session.outcome = Outcome::Damaged;
}

// Checks the rows a band holds; true when they are sound.
bool CheckBand(Session& session, const Band& band)
{
    const jpeg_component_info& component = session.info.comp_info[band.component];
    if (band.whole || band.start == kNoBand || component.quant_table == nullptr || session.info.data_precision != 8)
        return true;
    const std::size_t row = band.start / band.bandRows;
    const std::vector<std::uint64_t>& starts = *session.rowStarts;
    if (row >= starts.size() || starts[row] == kNowhere ||
        (session.outcome == Outcome::Damaged && starts[row] >= session.damagedAt))
        return true;
    const JDIMENSION count = std::min(band.bandRows, band.rows - band.start);
    const Reach reach(*component.quant_table);
    for (JDIMENSION r = 0; r < count; ++r)
        for (JDIMENSION b = 0; b < band.blocksPerRow; ++b)
            if (reach.Exceeded(band.rowPointers[r][b])) {
                DamageAtRow(session, row);
                return false;
            }
    return true;
}

jvirt_barray_ptr RequestBand(j_common_ptr info, int, boolean, JDIMENSION blocksPerRow, JDIMENSION rows,
                             JDIMENSION maxAccess)
{
    Session& session = SessionOf(info);
    std::vector<Band>& bands = *session.bands;
    if (bands.size() == bands.capacity() || maxAccess == 0 || rows == 0)
        ERREXIT(info, JERR_NOT_COMPILED);
    const int component = static_cast<int>(bands.size());
    const bool whole = jpeg_has_multiple_scans(reinterpret_cast<j_decompress_ptr>(info));
    const auto bandRows = static_cast<JDIMENSION>(session.info.comp_info[component].v_samp_factor);
    bands.push_back(
        Band{component, blocksPerRow, rows, std::max<JDIMENSION>(bandRows, 1), whole, kNoBand, nullptr, 0, {}});
    return reinterpret_cast<jvirt_barray_ptr>(&bands.back());
}

void RealizeBands(j_common_ptr info)
{
    Session& session = SessionOf(info);
    (*session.realizeArrays)(info);
    std::uint64_t bytes = 0;
    for (const Band& band : *session.bands)
        bytes += std::uint64_t{band.blocksPerRow} * band.HeldRows() * sizeof(JBLOCK);
    if (bytes > static_cast<std::uint64_t>(kMemoryLimit))
        ERREXIT(info, JERR_OUT_OF_MEMORY);
    bool failed = false;
    try {
        for (std::size_t i = 0; i < session.bands->size() && !failed; ++i) {
            Band& band = (*session.bands)[i];
            const std::size_t count = std::size_t{band.blocksPerRow} * band.HeldRows();
            band.blocks = static_cast<JBLOCK*>(session.scratch->Buffer(i, count * sizeof(JBLOCK)));
            failed = band.blocks == nullptr;
            if (failed)
                break;
            band.rowPointers.resize(band.HeldRows());
            for (JDIMENSION r = 0; r < band.HeldRows(); ++r)
                band.rowPointers[r] = band.blocks + std::size_t{r} * band.blocksPerRow;
            if (band.whole)
                band.start = 0;
        }
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    if (failed)
        ERREXIT(info, JERR_OUT_OF_MEMORY);
}

// The decoder asks for the rows it is about to fill (or, between the scans
// of a progressive picture, refine). A band's rows before are complete and
// checked, and the band is cleared for the new ones.
JBLOCKARRAY AccessBand(j_common_ptr info, jvirt_barray_ptr array, JDIMENSION startRow, JDIMENSION count,
                       boolean writable)
{
    Session& session = SessionOf(info);
    Band& band = *reinterpret_cast<Band*>(array);
    if (band.whole) {
        if (startRow >= band.rows || count > band.rows - startRow)
            ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
        if (startRow + count > band.cleared) {
            std::memset(static_cast<void*>(band.rowPointers[band.cleared]), 0,
                        sizeof(JBLOCK) * band.blocksPerRow * (startRow + count - band.cleared));
            band.cleared = startRow + count;
        }
        return band.rowPointers.data() + startRow;
    }
    if (count > band.bandRows || startRow >= band.rows)
        ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
    if (startRow != band.start) {
        if (!writable)
            ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
        if (!CheckBand(session, band))
            Leave(session, Outcome::Damaged);
        std::memset(static_cast<void*>(band.blocks), 0, sizeof(JBLOCK) * band.blocksPerRow * band.bandRows);
        band.start = startRow;
    }
    return band.rowPointers.data();
}

// Holds the decoded rows to what an 8-bit picture can produce, up to the
// damage found so far; an earlier bad row becomes the damage. A single-scan
// picture has only its last rows left to check here. With several scans
// only DC is looked at: the rows' offsets are those of the first scan,
// which is where the DC coefficients come from. A decode that stopped short
// never reached the rest of its rows, which pass.
void CheckRows(Session& session)
{
    jpeg_decompress_struct& info = session.info;
    session.rowsChecked = true;
    if (!session.decoding || info.data_precision != 8)
        return;
    const std::vector<Band>& bands = *session.bands;
    if (bands.empty() || bands.front().blocks == nullptr)
        return;
    if (!bands.front().whole) {
        for (const Band& band : bands)
            CheckBand(session, band);
        return;
    }
    const std::vector<std::uint64_t>& starts = *session.rowStarts;
    std::size_t rows = 0;
    while (rows < starts.size() && starts[rows] != kNowhere &&
           (session.outcome != Outcome::Damaged || starts[rows] < session.damagedAt))
        ++rows;
    for (std::size_t row = 0; row < rows; ++row) {
        for (const Band& band : bands) {
            const jpeg_component_info& component = info.comp_info[band.component];
            const JDIMENSION first = static_cast<JDIMENSION>(row) * static_cast<JDIMENSION>(component.v_samp_factor);
            if (component.quant_table == nullptr || first >= band.cleared)
                continue;
            const Reach reach(*component.quant_table);
            const JDIMENSION count = std::min(band.bandRows, band.cleared - first);
            for (JDIMENSION r = first; r < first + count; ++r)
                for (JDIMENSION b = 0; b < band.blocksPerRow; ++b)
                    if (reach.DcExceeded(band.rowPointers[r][b])) {
                        DamageAtRow(session, row);
                        return;
                    }
        }
    }
}

// Decodes one JPEG stream from the reader's offset on. Nothing here may
// own anything: the callbacks leave by longjmp to the setjmp below.
void DecodeStream(Session& session)
{
    jpeg_decompress_struct& info = session.info;
    if (setjmp(session.escape) != 0) {
        if (session.outcome == Outcome::Damaged && !session.rowsChecked)
            CheckRows(session);
        jpeg_destroy_decompress(&info);
        return;
    }
    jpeg_create_decompress(&info);
    info.client_data = &session;
    info.mem->max_memory_to_use = kMemoryLimit;
    info.src = &session.source;
    info.progress = &session.progress;
    jpeg_read_header(&info, TRUE);
    session.realizeArrays = info.mem->realize_virt_arrays;
    info.mem->request_virt_barray = RequestBand;
    info.mem->realize_virt_arrays = RealizeBands;
    info.mem->access_virt_barray = AccessBand;
    jpeg_read_coefficients(&info);
    CheckRows(session);
    if (session.outcome != Outcome::Damaged) {
        // jpeg_read_coefficients has read up to the end marker; what
        // libjpeg holds beyond it goes back to the reader.
        session.reader->Seek(Consumed(session));
        session.outcome = Outcome::Decoded;
    }
    jpeg_destroy_decompress(&info);
}

} // namespace

Verdict CheckJpeg(ContentSource& source, const CheckBudget& budget)
{
    const auto started = std::chrono::steady_clock::now();
    CheckScratch ownScratch;
    CheckScratch& scratch = budget.Scratch != nullptr ? *budget.Scratch : ownScratch;
    const std::string jpeg = "JPEG";
    SourceReader reader(source);
    std::exception_ptr readFailure;
    for (int stream = 0; stream < kMaxStreams; ++stream) {
        std::vector<std::uint64_t> rowStarts;
        std::vector<Band> bands;
        bands.reserve(MAX_COMPONENTS);
        Session session{};
        session.info.err = jpeg_std_error(&session.errors);
        session.errors.error_exit = OnError;
        session.errors.emit_message = OnMessage;
        session.errors.output_message = PrintNothing;
        session.source.init_source = InitSource;
        session.source.fill_input_buffer = FillInput;
        session.source.skip_input_data = SkipInput;
        session.source.resync_to_restart = jpeg_resync_to_restart;
        session.source.term_source = TermSource;
        session.progress.progress_monitor = OnProgress;
        session.reader = &reader;
        session.budget = &budget;
        session.readFailure = &readFailure;
        session.rowStarts = &rowStarts;
        session.bands = &bands;
        session.scratch = &scratch;
        session.damagedAt = kNowhere;
        DecodeStream(session);
        switch (session.outcome) {
        case Outcome::Decoded: break;
        case Outcome::Damaged: return DamagedAt(jpeg, session.damagedAt, session.message);
        case Outcome::TooLarge: return Unchecked(jpeg, "too large to check");
        case Outcome::Unsupported: return Unchecked(jpeg, session.message);
        case Outcome::OutOfTime: return GaveUp(jpeg, started);
        case Outcome::ReadFailed: std::rethrow_exception(readFailure);
        }
        if (reader.AtEnd())
            return Verified(jpeg);
        // Another picture may follow; anything else is not this file's.
        const std::uint64_t next = reader.Offset();
        std::array<std::uint8_t, 3> head{};
        if (!reader.Take(head) || head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF)
            return DataAfterEnd(jpeg, next, "data after the end marker");
        reader.Seek(next);
    }
    return Unchecked(jpeg, "too many pictures in one file");
}

} // namespace kestrine
