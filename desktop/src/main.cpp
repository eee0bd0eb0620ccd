/*
 * Entry point that hands the whole program to vendra::desktop::run and exits with status zero if
 * it returns.
 */
#include "lib/shell.h"

int main() { vendra::desktop::run(); }
