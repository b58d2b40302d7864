// What the preview pane makes of a file's first bytes: a picture when Qt
// can decode one from them, else the start of the text when they read as
// text, else a hex view. Runs on any thread (QImage, not QPixmap).
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <span>

namespace kestrine {

enum class PreviewKind { Picture, Text, Hex };

struct PreviewContent {
    PreviewKind Kind = PreviewKind::Hex;
    QImage Picture; // Picture: fitted within the size asked for
    QString Text;   // Text: the text; Hex: the hex view
};

// `head` is the file's start. The picture is decoded only from the
// formats known by their first bytes (no guessing from arbitrary data),
// scaled down to fit `fit`.
PreviewContent DescribeFileStart(std::span<const std::uint8_t> head, QSize fit);

// Sixteen bytes a line: "00000010  48 65 6c 6c 6f 0a 00 00  ...  |Hello...|".
QString HexView(std::span<const std::uint8_t> bytes);

} // namespace kestrine
