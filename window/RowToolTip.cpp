#include "window/RowToolTip.h"

#include "window/Texts.h"

namespace kestrine {

namespace {

// The name a person knows the entry by: the long name, else the 8.3 name
// as its lower-case flags give it, else the caption.
QString knownName(const EntryRow& row)
{
    if (!row.LongName.empty()) {
        QString name = QString::fromUtf16(row.LongName.data(), static_cast<qsizetype>(row.LongName.size()));
        return row.LongNameIncomplete ? name + QStringLiteral(" (incomplete)") : name;
    }
    const std::string name = row.NameText();
    return QString::fromStdString(name.empty() ? row.ShortText : name);
}

} // namespace

QString RowToolTip(const EntryRow& row)
{
    QString tip = QStringLiteral("<qt><b>") + knownName(row).toHtmlEscaped() + QStringLiteral("</b>");
    if (!IsDirectoryKind(row.Kind))
        tip += QStringLiteral("<br>Size: %1 byte(s)").arg(row.Data.Size);
    tip += QStringLiteral("<br>Modified: ") + Latin1Text(row.Modified).toHtmlEscaped();
    if (row.HasCondition())
        tip += QStringLiteral("<br>Condition: ") + Latin1Text(row.Condition).toHtmlEscaped();
    if (const QString fault = SetFaultText(row.SetFault); !fault.isEmpty())
        tip += QStringLiteral("<br>Entry set: ") + fault.toHtmlEscaped() + QStringLiteral(": ") + kSetFaultMeaning;
    return tip + QStringLiteral("</qt>");
}

} // namespace kestrine
