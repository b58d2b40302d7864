/*
 * Writes a DFXML document straight to a stream, remembering only whether a volume was opened and
 * whether the document is closed. The constructor writes the header and leaves the root element
 * open, BeginVolume and Write add to it in call order, and Finish closes what is open. No
 * destructor does that, so without Finish the document stays incomplete. Text values go through
 * XmlEscape, while the names in Extra cannot be escaped and are checked by xmlName.
 */
#include "cli/Dfxml.h"

#include "cli/Utf8.h"

#include <stdexcept>

namespace kestrine::cli {

namespace {

// Letters, digits, '_', '-', '.'; not starting with a digit, '-' or '.'.
bool xmlName(const std::string& name)
{
    // The loop would let an empty name through, and an element must have one.
    if (name.empty())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool later = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!letter && !(i > 0 && later))
            return false;
    }
    return true;
}

} // namespace

std::string XmlEscape(std::string_view utf8)
{
    std::string out;
    // Only a starting size: an escape makes the text longer, one & turning into five bytes.
    out.reserve(utf8.size());
    ForEachCharacter(utf8, [&out](char32_t code, std::string_view bytes) {
        switch (code) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default:
            // Tab, LF and CR have their own cases above, so the test for codes below 0x20 meets
            // only those XML 1.0 forbids.
            if (code < 0x20 || code == 0xFFFE || code == 0xFFFF)
                out += kReplacementUtf8;
            else
                out.append(bytes);
        }
    });
    return out;
}

DfxmlWriter::DfxmlWriter(std::ostream& out, const DfxmlSource& source) : out_(out)
{
    out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<dfxml version=\"1.0\" xmloutputversion=\"1.0\">\n"
            "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
            "    <dc:type>File listing</dc:type>\n"
            "  </metadata>\n"
            "  <creator version=\"1.0\">\n"
            "    <program>kestrine-cli</program>\n"
            "    <version>"
         << XmlEscape(KESTRINE_VERSION)
         << "</version>\n"
            "    <execution_environment>\n"
            "      <command_line>"
         << XmlEscape(source.CommandLine)
         << "</command_line>\n"
            "    </execution_environment>\n"
            "  </creator>\n"
            "  <source>\n"
            "    <image_filename>"
         << XmlEscape(source.ImageFile)
         << "</image_filename>\n"
            "  </source>\n";
}

void DfxmlWriter::BeginVolume(const DfxmlVolume& volume)
{
    // Volumes stand side by side, so a second call first closes the one before it.
    if (inVolume_)
        out_ << "  </volume>\n";
    out_ << "  <volume offset=\"" << volume.Offset << "\">\n"
         << "    <partition_offset>" << volume.Offset << "</partition_offset>\n"
         << "    <block_size>" << volume.BlockSize << "</block_size>\n"
         << "    <cluster_size>" << volume.ClusterSize << "</cluster_size>\n"
         << "    <ftype_str>" << XmlEscape(volume.FileSystem) << "</ftype_str>\n";
    inVolume_ = true;
}

void DfxmlWriter::Write(const DfxmlFileObject& file)
{
    // Checked before the first byte goes out, so a refused object leaves the document as it was.
    // The names are written raw further down, where a space or an angle bracket would break the
    // markup.
    for (const auto& [name, text] : file.Extra)
        if (!xmlName(name))
            throw std::invalid_argument("not an XML element name: " + name);
    const std::string indent = inVolume_ ? "    " : "  ";
    const auto element = [&](const char* name, const std::string& text) {
        if (!text.empty())
            out_ << indent << "  <" << name << '>' << XmlEscape(text) << "</" << name << ">\n";
    };
    out_ << indent << "<fileobject>\n";
    element("filename", file.Filename);
    // Tests for presence, not for zero: a file of length 0 still gets its filesize element.
    if (file.Size)
        element("filesize", std::to_string(*file.Size));
    element("alloc", file.Allocated ? "1" : "0");
    element("inode", file.Inode);
    element("name_type", std::string(1, file.NameType));
    element("mtime", file.Mtime);
    element("crtime", file.Crtime);
    element("atime", file.Atime);
    if (!file.ByteRuns.empty()) {
        out_ << indent << "  <byte_runs>\n";
        // ImgOffset is written as the caller worked it out; nothing here derives it from the
        // volume's offset.
        for (const DfxmlByteRun& run : file.ByteRuns)
            out_ << indent << "    <byte_run file_offset=\"" << run.FileOffset << "\" fs_offset=\"" << run.FsOffset
                 << "\" img_offset=\"" << run.ImgOffset << "\" len=\"" << run.Length << "\"/>\n";
        out_ << indent << "  </byte_runs>\n";
    }
    for (const auto& [type, digest] : file.Hashes)
        out_ << indent << "  <hashdigest type=\"" << XmlEscape(type) << "\">" << XmlEscape(digest) << "</hashdigest>\n";
    for (const auto& [name, text] : file.Extra)
        out_ << indent << "  <" << name << '>' << XmlEscape(text) << "</" << name << ">\n";
    out_ << indent << "</fileobject>\n";
}

void DfxmlWriter::Finish()
{
    // Makes a second call harmless; another closing tag would leave the document malformed.
    if (finished_)
        return;
    if (inVolume_)
        out_ << "  </volume>\n";
    out_ << "</dfxml>\n";
    finished_ = true;
}

} // namespace kestrine::cli
