// main() of the Qt test programs.

#include "RunQtTests.h"

int main(int argc, char** argv)
{
    return RunQtTests(argc, argv);
}
