// The --list-meters mode on its own, as the tests run it.
#include "platform/list_meters.h"

int main(int argc, char** argv) { return tessun::RunListMeters(argc, argv); }
