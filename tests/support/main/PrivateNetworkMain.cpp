// main() of test programs that search the network: the process enters a network
// namespace of its own before any thread starts, then runs as every Qt test program.

#include <cstring>

#include "PrivateNetwork.h"
#include "RunQtTests.h"

int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    if (!listing) EnterPrivateNetwork();
    return RunQtTests(argc, argv);
}
