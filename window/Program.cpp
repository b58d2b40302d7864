#include "window/Program.h"

#include "platform/drives/SystemDrives.h"
#include "window/Guarded.h"
#include "window/Images.h"
#include "window/MessageBox.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace kestrine {

namespace {

// The program's names, as --version and the window show them.
void nameProgram()
{
    QCoreApplication::setApplicationName(QStringLiteral("kestrine"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(KESTRINE_VERSION));
}

// The command line the program understands.
void describeCommandLine(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Lists the directories of FAT12/16/32 and exFAT volumes with their deleted entries and recovers "
                       "deleted files. Each PATH, a disk image or a block device, becomes a drive of its own, "
                       "from C: on; the first one is opened at start."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("PATH"), QStringLiteral("A disk image or block device to examine."),
                                 QStringLiteral("[PATH ...]"));
}

// Answers --help and --version, and ends the program, when the command line
// asks for either; returns otherwise. No window system is needed for it:
// only the core application object, which loads no platform plug-in, so
// the answer comes where there is no display at all. The window system's
// own options (-platform, -style) are not known here and are passed over.
void answerHelpOrVersion(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    describeCommandLine(parser);
    const bool understood = parser.parse(arguments);
    const bool help = parser.isSet(QStringLiteral("help")), helpAll = parser.isSet(QStringLiteral("help-all"));
    const bool version = parser.isSet(QStringLiteral("version"));
    if (!help && !helpAll && !version)
        return;

    const QCoreApplication app(argc, argv);
    nameProgram();
    // Each of these prints and exits, as the window's own parsing would.
    if (version)
        parser.showVersion();
    if (helpAll && understood)
        parser.process(app); // the help with Qt's own options
    parser.showHelp(0);
}

} // namespace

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
    answerHelpOrVersion(argc, argv);

    QApplication app(argc, argv);
    nameProgram();
    QApplication::setApplicationDisplayName(kApplicationTitle);

    QCommandLineParser parser;
    describeCommandLine(parser);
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
