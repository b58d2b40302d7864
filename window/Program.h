// The window program: `kestrine [PATH ...]`. Builds the drive table from
// the machine and the PATHs, makes the forms, opens the start drive and
// runs the window until it is closed.
#pragma once

#include "platform/dos/DiskService.h"
#include "window/About.h"
#include "window/Form1.h"
#include "window/Properties.h"

#include <memory>

namespace kestrine {

// The forms of the program, which live until it ends.
struct Forms {
    std::unique_ptr<TForm1> Form1;
    std::unique_ptr<TfrmAbout> frmAbout;
    std::unique_ptr<TfrmProperties> frmProperties;
};

// Makes Form1, frmAbout and frmProperties, in that order, all hidden, and
// opens the start drive once before Form1 is first shown: a drive that
// cannot be opened then leaves an empty list, the reason in the status bar
// and no message yet; the message comes once Form1 is on screen.
Forms StartForms(DiskServiceOpener openService = DefaultDiskServiceOpener());

// The whole program; returns its exit code. --help and --version are
// answered before anything of the window system is touched, so they work
// without a display.
int RunKestrine(int argc, char** argv);

} // namespace kestrine
