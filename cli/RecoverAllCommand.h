// `kestrine-cli recover --all`: every recoverable deleted file of a
// directory, and with --recursive of the live directories below it (with
// --into-deleted of the deleted ones too), into a folder, by the core's
// RecoverAll (volume/RecoverAll.h); a line for each file as it is done,
// and one that sums them up.
#pragma once

#include "cli/RecoverCommand.h"

#include <ostream>

namespace kestrine::cli {

// Every recoverable deleted file of the directory `options.path` (default:
// the root) into the folder `options.output` (default: the current one).
int RunRecoverAll(const RecoverOptions& options, std::ostream& out, std::ostream& err);

} // namespace kestrine::cli
