// The program's side of the file dialogs: the remembered dialog folders' settings file
// ("qibdialogpaths.txt"), File New and File Open, and printing a document from the command line.
// Main thread only.
#pragma once

#include <string>

namespace qib {

// Binds "dialog_setkey" and reads "qibdialogpaths.txt" from the preferences folder.
void fileutils_init();
// Writes "qibdialogpaths.txt": one "setdialogpath" line a remembered folder.
short fileutils_saveprefs();
// File Open: the open dialog (key "mopn"), the load, and the file into the recent files.
void menuload();
// Loads a document, brings it to the front and prints it (the print-documents event). Answers the
// pages printed, 0 when nothing was.
long app_printfile(const std::string &posix);

} // namespace qib
