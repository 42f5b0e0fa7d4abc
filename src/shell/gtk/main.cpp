/*
 * Passes the arguments to kz::run and returns its exit status.
 */
#include "shell/gtk/run.h"

int main(int argc, char** argv) { return kz::run(argc, argv); }
