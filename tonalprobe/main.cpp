/*
 * Runs key detection with the program arguments and standard streams, returning its exit status.
 */
#include "key_detection.h"

int main(int argc, char** argv) {
    return Tonalprobe::runKeyDetection(argc, argv, stdin, stdout, stderr);
}
