#pragma once

// The three helper programs live in one executable, sorvane-helpers, so that the PDF libraries linked
// into them are installed once; each is a link to it under its own name, and the name it was started
// by chooses which one runs (MultiCallMain.cpp). Each returns its process's exit code.
int InspectMain(int argc, char** argv);      // sorvane-inspect
int PageImagesMain(int argc, char** argv);   // sorvane-page-images
int RepairedCopyMain(int argc, char** argv); // sorvane-repaired-copy
