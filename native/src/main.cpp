/*
 * Hands the process to the start routine, which ends it itself, so main computes no exit code.
 */
#include "lib/run.hpp"

int main() { quillorent::run(); }
