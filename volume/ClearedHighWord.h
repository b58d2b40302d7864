// A deleted FAT32 entry whose first cluster lost its high word. FAT32 keeps
// an entry's first cluster in two 16-bit words, the low one at byte 26 and
// the high one at byte 20 (FAT12/16 have the low word alone). Windows sets
// the high word to 0 when it deletes an entry, so a deleted file whose data
// began at cluster 70,000 reads as beginning at 4,464 (70,000 - 65,536),
// and the free-cluster walk from there would collect someone else's bytes.
//
// On a volume whose clusters all lie below 65,536 every cluster number fits
// in the low word and nothing is lost. On a
// larger one the data began at one of low + k·65,536 (k = 0, 1, ...), and
// what those clusters hold now tells which. The entry's own value (k = 0)
// is one of them: a file that really began below cluster 65,536 also has a
// high word of 0.
#pragma once

#include "volume/DirectoryScanner.h"
#include "volume/EntryData.h"
#include "volume/FAT.h"

#include <cstdint>
#include <vector>

namespace kestrine {

struct FirstClusterChoice {
    std::uint32_t Cluster = 0;
    // Cluster is not the value the entry holds, but one of its candidates.
    bool Inferred = false;
};

// Whether an entry's first cluster may have lost its high word: an entry
// whose own slot deletion marked (not one that is deleted only for lying in
// a deleted folder), not an empty file, whose high word reads 0, on a FAT32 volume
// whose data area reaches cluster 65,536 (the last data cluster is
// ClusterCount + 1, so from 65,535 clusters on).
bool MayHaveLostHighWord(const FAT& volume, const DirEntryInfo& info);

// The first cluster to list, judge and recover the entry by. For an entry
// that cannot have lost its high word, the value it holds. Otherwise the
// best candidate of the data area, judged only among the free ones (the
// data of a deleted entry lies in free clusters; a candidate in use holds
// another file's), ranked first to last by:
//   1. verified: for a file, its content check passes over the free-cluster
//      walk from the candidate, for as many bytes as the entry's size; for
//      a directory, it opens (its first cluster begins with a "." entry
//      naming the candidate, with the whole cluster number);
//   2. a file whose first bytes are of the type its name's extension
//      suggests (a JPEG's magic under "IMG_0042.JPG");
//   3. free;
// and among candidates ranked alike, the lowest, so that the entry's own
// value wins a tie. A candidate other than the entry's own value must show
// 1 or 2: free alone is not enough, since on a large card most clusters
// are free, and a Lost entry would else turn Recoverable with whatever a
// free cluster holds. With no candidate so chosen, the entry's own value
// stays (Lost when it is in use).
//
// What it reads: the FAT entry of each candidate, and when the entry's own
// value is not the one free candidate, each free candidate's first
// cluster; the content check runs over those whose first bytes name a type
// (all of them when the name suggests text, which has no magic). The
// checks of one entry's candidates stop once they have read four times its
// size (at least 1 MiB): a bound on work, so that the same volume gives the
// same choice on every machine; a candidate left unchecked then ranks by
// its type alone. Every listing pays this again. A failed read raises
// EDiskAccess.
FirstClusterChoice ChooseFirstCluster(FAT& volume, const DirEntryInfo& info);

// One deleted entry of a listed directory, as SettleClearedHighWords sees it.
struct ListedDeletedEntry {
    EntryData* Data = nullptr; // the row's: FirstCluster and FirstClusterInferred are settled in place
    bool Directory = false;
};

// ChooseFirstCluster judges each entry alone, so two deleted files of one
// directory whose low words are alike can both take the same candidate,
// and a candidate can be one where another deleted entry of the directory
// is known to have begun. This settles a directory's deleted entries
// against one another, once they are all listed:
// - a cluster where another deleted entry certainly began (one that cannot
//   have lost its high word, or a folder whose "." entry names it) is no
//   one else's candidate;
// - the files that may have lost their high word and share a low word
//   share its candidates: each candidate begins at most one of them. They
//   are given candidates as the most of them can be verified, then as the
//   most can match their type by their first bytes; where they compete
//   for the same candidate, the one written first takes the lowest (a FAT
//   driver fills a card from its start on, so the older file sits lower),
//   and in the directory's order when their times say nothing. A file
//   given none keeps its own value, as ChooseFirstCluster's rule says.
// An entry alone in its low word whose choice no other entry claims is left
// as it was chosen, and nothing more is read for it. Returns the entries
// whose first cluster changed. A failed read raises EDiskAccess.
std::vector<EntryData*> SettleClearedHighWords(FAT& volume, const std::vector<ListedDeletedEntry>& entries);

} // namespace kestrine
