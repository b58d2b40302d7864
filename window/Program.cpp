#include "window/Program.h"

#include "platform/SystemDrives.h"
#include "window/Guarded.h"
#include "window/Images.h"
#include "window/MessageBox.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>

#include <cstdio>

namespace kestrine {

Forms StartForms(DiskServiceOpener openService)
{
    Forms forms;
    forms.Form1 = std::make_unique<TForm1>(std::move(openService));
    forms.frmAbout = std::make_unique<TfrmAbout>();
    forms.frmProperties = std::make_unique<TfrmProperties>();
    forms.Form1->UseDialogs(forms.frmAbout.get(), forms.frmProperties.get());
    forms.Form1->DriveComboChange();
    return forms;
}

int RunKestrine(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrine"));
    QApplication::setApplicationDisplayName(kApplicationTitle);
    QApplication::setApplicationVersion(QString::fromLatin1(KESTRINE_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Lists the directories of FAT12/16/32 volumes with their deleted entries and recovers "
                       "deleted files. Each PATH, a disk image or a block device, becomes a drive of its own, "
                       "from C: on; the first one is opened at start."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("PATH"), QStringLiteral("A disk image or block device to examine."),
                                 QStringLiteral("[PATH ...]"));
    parser.process(app);

    try {
        QApplication::setWindowIcon(Images().ProgramIcon());
        std::vector<std::string> paths, warnings;
        for (const QString& path : parser.positionalArguments())
            paths.push_back(QFile::encodeName(path).toStdString());
        InstallDriveTable(BuildSystemDriveTable(paths, warnings));
        for (const std::string& warning : warnings)
            std::fprintf(stderr, "kestrine: %s\n", warning.c_str());

        const Forms forms = StartForms();
        forms.Form1->show();
        return QApplication::exec();
    } catch (...) {
        ReportException(std::current_exception());
        return 1;
    }
}

} // namespace kestrine
