// What the directories still say about deleted data. Every deleted entry
// keeps its first cluster and its size after deletion, so a cluster that
// is the first of another deleted file's data is known to have held that
// file's beginning, not this file's middle; files written one after another
// around each other are told apart by this alone. The index comes from one
// walk of every directory (deleted ones too, where they still open) and
// serves every file of one command, built when a recovery first needs it.
//
// A claim is evidence, not a wall: a newer file may have been written over
// an older deleted one, and then the cluster holds the newer file's bytes.
// Weigh decides, for the clusters a recovery would take, which claims stand
// and which are set aside, and says why.
#pragma once

#include "content/Verdict.h"
#include "volume/ClusterRuns.h"
#include "volume/FAT.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrine {

struct DeletedClaim {
    std::uint32_t FirstCluster = 0;
    std::uint32_t Clusters = 0; // as many as its size needs; a directory's first only
    std::uint64_t Size = 0;
    std::uint64_t Written = 0; // EntryData::Written
    std::string NamedType{};   // EntryData::NamedType
    std::string Name{};        // for a person: the long name, or the 8.3 name
    bool Directory = false;
};

// What the claims say of the clusters a recovery would take.
struct WeighedClaims {
    // The file's cluster (its index in the runs) from which on its bytes
    // are another deleted file's, by a claim that stands; none when no
    // claim stands.
    std::optional<std::uint64_t> OthersFrom;
    std::string Stands;   // why, for a person: "cluster 20 begins the deleted file L.TXT's data"
    std::string SetAside; // the claims weighed and set aside, and why; empty when none
};

class DeletedClaims {
public:
    // Nothing is read until a question is asked.
    explicit DeletedClaims(FAT& volume) : volume_(volume) {}

    // Whether `cluster` begins the data of a deleted entry other than the
    // file `own` whose claim may stand against it: any but an older entry
    // that began at `own`'s first cluster too (an earlier version of it),
    // and any but one already known to be written over.
    bool BeginsOther(std::uint32_t cluster, const EntryData& own);

    // Whether a claim on `cluster` could be set aside for `own`, given a
    // check that verifies: the claim is another's that `own` may have been
    // written over (an older entry's), or one written over already.
    bool MayBeSetAside(std::uint32_t cluster, const EntryData& own);

    // Weighs the claims on the clusters of `runs` for the deleted file
    // `own`, whose bytes over those runs got `verdict`. A claim by entry L
    // on one of them:
    // - is set aside when L's own bytes no longer begin as the type its name
    //   says, or L is a folder its first cluster no longer holds (another
    //   file was written over its start);
    // - else stands when L was written later than `own`: its data was
    //   written over `own`'s, on the first cluster as on any other;
    // - else, L written earlier, is set aside on `own`'s first cluster (the
    //   file written later holds the cluster), and elsewhere only where a
    //   check that reads every byte (JPEG, PNG, GIF, ZIP) verified `own`
    //   through it: `own` was written into L's hole;
    // - else stands.
    // Reads the first cluster of each claim it weighs (once per command).
    WeighedClaims Weigh(const ClusterRuns& runs, std::uint64_t size, const EntryData& own, const Verdict& verdict);

    // Where the other deleted files sit if each was written in one piece:
    // from its first cluster on, as many clusters as its size needs;
    // sorted, overlaps merged. Claims that begin at `own`'s first cluster
    // are left out.
    ClusterRuns OtherExtents(const EntryData& own);

    // The claims, sorted by first cluster; walks the directories the first time.
    const std::vector<DeletedClaim>& Claims();

private:
    // Whether claim `index`'s own first cluster no longer begins as the
    // type its name says; read once.
    bool writtenOver(std::size_t index);
    // The claims beginning at `cluster`: [first, last) indices.
    std::pair<std::size_t, std::size_t> at(std::uint32_t cluster);

    FAT& volume_;
    bool built_ = false;
    std::vector<DeletedClaim> claims_;
    std::vector<std::int8_t> writtenOver_; // per claim: -1 not read yet, 0 no, 1 yes
};

// Whether the check that gave `verdict` reads every byte of the file, so
// that another file's bytes in its middle would fail it: a decoder or a
// checksum over all of it. Text, a box tree, an MPEG frame chain and a
// PDF's cross-reference pass over much that is not theirs.
bool ReadsEveryByte(const Verdict& verdict);

} // namespace kestrine
