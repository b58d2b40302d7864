// `--hash md5,sha1,sha256`: the hashes the commands add to what they print,
// and the forms they print them in.
#pragma once

#include "content/Digests.h"

#include <string>
#include <vector>

namespace kestrine::cli {

// The kinds a --hash list names, in its order. An unknown or empty name is
// a usage error (CLI::ValidationError) that names it.
std::vector<DigestKind> HashKindsOption(const std::string& list);

// "md5=HEX sha256=HEX", as the end of a `recover --all` line.
std::string HashFields(const std::vector<Digest>& digests);

// One line as md5sum, sha1sum and sha256sum print it and read it back with
// -c: "HEX  NAME". A name holding a backslash, a line feed or a carriage
// return has them escaped as \\, \n and \r, and the line begins with a
// backslash, as those tools mark it.
std::string ChecksumLine(const Digest& digest, const std::string& name);

} // namespace kestrine::cli
