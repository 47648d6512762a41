/*
 * Hands the command line to kyPelkoraMain and returns its result as the exit code.
 */
#include "kystartup.h"

int main(int argc, char** argv)
{
    return kyPelkoraMain(argc, argv);
}
