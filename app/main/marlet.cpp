/*
 * Hands the process arguments to MarletMain and returns its exit status.
 */
#include "Marlet.h"

int main(int argc, char** argv) { return MarletMain(argc, argv); }
