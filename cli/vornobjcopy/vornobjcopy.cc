/*
 * Runs the shared command frame with the object copy command's description.
 */
#include "vornobjcopy.h"

int main(int argc, char** argv) { OcMain(&OcCopyCommand, argc, argv); }
