/*
 * Tries a file's first bytes as a picture, then as text, and falls back to a hex dump. Each
 * attempt answers with an empty result when the bytes do not suit it, and DescribeFileStart goes
 * on to the next. Nothing is kept between calls but a constant list of format names.
 */
#include "window/PreviewContent.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QStringDecoder>

#include <algorithm>

namespace kestrine {

namespace {

// The hex view shows this much of the start; more is seldom read, and a
// long view is slow to lay out.
constexpr std::size_t kHexBytes = 4096;

QImage picture(std::span<const std::uint8_t> head, QSize fit)
{
    // fromRawData copies nothing, so `head` must outlive the buffer and the reader; the decoded
    // image has pixels of its own.
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(head.data()), static_cast<qsizetype>(head.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return {};
    static const QList<QByteArray> known = {"png", "jpeg", "jpg", "gif", "bmp", "webp", "tiff"};
    if (!known.contains(reader.format().toLower()))
        return {};
    // Asking for the small size before reading lets a decoder shrink as it goes: 4000x3000 in a
    // fit of 256x256 comes out as 256x192. Where the size is not known beforehand, the check after
    // the read shrinks the image.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > fit.width() || size.height() > fit.height()))
        reader.setScaledSize(size.scaled(fit, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (!image.isNull() && (image.width() > fit.width() || image.height() > fit.height()))
        image = image.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

bool isTextControl(char16_t c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f'; }

// The start as text: UTF-8 (a character the cut split at the end is let
// go), or, failing that, bytes that are all printable read as Latin-1.
// Empty when it is not text.
QString text(std::span<const std::uint8_t> head)
{
    const auto* data = reinterpret_cast<const char*>(head.data());
    // A UTF-8 character has at most four bytes, so a split one leaves at most three. The stateless
    // decoder counts an unfinished tail as an error: with E2 82 at the end, cuts 0 and 1 fail and
    // cut 2 decodes.
    for (std::size_t cut = 0; cut <= std::min<std::size_t>(3, head.size()); ++cut) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = utf8(QByteArrayView(data, static_cast<qsizetype>(head.size() - cut)));
        if (utf8.hasError())
            continue;
        if (std::none_of(decoded.begin(), decoded.end(), [](QChar c) { return isTextControl(c.unicode()); }))
            return decoded;
        // Valid UTF-8 with control characters is taken for binary data; Latin-1 would keep the
        // same controls, so it is not tried.
        return {};
    }
    if (std::any_of(head.begin(), head.end(), [](std::uint8_t b) { return isTextControl(b) || b == 0x7F; }))
        return {};
    return QString::fromLatin1(data, static_cast<qsizetype>(head.size()));
}

} // namespace

QString HexView(std::span<const std::uint8_t> bytes)
{
    QString view;
    for (std::size_t line = 0; line < bytes.size(); line += 16) {
        const std::span<const std::uint8_t> row = bytes.subspan(line, std::min<std::size_t>(16, bytes.size() - line));
        view += QStringLiteral("%1 ").arg(line, 8, 16, QLatin1Char('0'));
        QString shown;
        for (std::size_t i = 0; i < 16; ++i) {
            if (i == 8)
                view += QLatin1Char(' ');
            // Missing cells become three blanks, so a last row of 4 bytes gets 12 of them and its
            // `|` stays in column.
            view += i < row.size() ? QStringLiteral(" %1").arg(row[i], 2, 16, QLatin1Char('0')) : QStringLiteral("   ");
            if (i < row.size())
                shown += row[i] >= 0x20 && row[i] < 0x7F ? QChar(char16_t{row[i]}) : QLatin1Char('.');
        }
        view += QStringLiteral("  |") + shown + QStringLiteral("|\n");
    }
    return view;
}

PreviewContent DescribeFileStart(std::span<const std::uint8_t> head, QSize fit)
{
    PreviewContent content;
    // Settled first, because an empty string means "not text" further down and would send an empty
    // file to the hex view.
    if (head.empty()) {
        content.Kind = PreviewKind::Text;
        return content;
    }
    content.Picture = picture(head, fit);
    if (!content.Picture.isNull()) {
        content.Kind = PreviewKind::Picture;
        return content;
    }
    content.Text = text(head);
    if (!content.Text.isEmpty()) {
        content.Kind = PreviewKind::Text;
        return content;
    }
    content.Kind = PreviewKind::Hex;
    content.Text = HexView(head.first(std::min(head.size(), kHexBytes)));
    return content;
}

} // namespace kestrine
