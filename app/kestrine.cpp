// kestrine: the window program.
#include "window/Program.h"

int main(int argc, char** argv) { return kestrine::RunKestrine(argc, argv); }
