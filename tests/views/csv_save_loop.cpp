// Not a test: the writer that the kill test ends at random moments. It saves the contents of two
// files onto a target in turn, through the program's CSV writer, until it is killed.
//   csv_save_loop TARGET FIRST SECOND
// It writes one line to standard output when it starts saving.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "views/csv.h"

namespace {

std::string Contents(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s TARGET FIRST SECOND\n", argv[0]);
        return 2;
    }
    const std::string texts[] = {Contents(argv[2]), Contents(argv[3])};
    std::puts("saving");
    std::fflush(stdout);
    for (unsigned long n = 0;; ++n)
        if (!tessun::WriteCsvFile(argv[1], texts[n % 2])) return 1;
}
